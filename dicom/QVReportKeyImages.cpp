// The report's key images: figures of the study's images that the
// interpretations own, their figure text, and the rebuild that makes them
// follow a record's figure texts.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomLog.h"
#include "dicom/ImageCreators.h"
#include "dicom/PSData.h"
#include "dicom/QVReport.h"
#include "dicom/ReportFigures.h"
#include "dicom/StudyModelServices.h"

namespace {

// Not owned: nothing here deletes the host, so the object must outlive its use. Null is a normal
// state in which messages go to the log, the display scale is 1.0 and RebuildKeyImages returns
// false.
std::atomic<IKeyImageHost*> g_keyImageHost{nullptr};

const char* const kLimitText =
    "Total key image and annotation data limit exceeded.\nTo proceed, remove existing key images or reduce the\n"
    "number of annotations applied to one or more key images.";

void Say(const std::string& text, const std::string& caption, EKeyImageMessage kind) {
    if (IKeyImageHost* host = KeyImageHost()) host->ShowMessage(text, caption, kind);
    else DicomLog(caption + ": " + text);
}

std::string ImageId(const IPSFigure& figure) {
    const CDcvImage* image = figure.GetImage();
    return image ? image->GetObjectName() : std::string();
}

// The block a key image contributes to its interpretation's figure text.
std::string KeyImageBlock(const SKeyImage& key, int option) {
    // A stored body goes out as it was read, so `option` has no effect on it and no internal ids
    // are added. With the image name "7/12" and the stored text "X" the block is "\nID 7/12\nX\n".
    if (!key.storedText.empty()) return "\nID " + ImageId(*key.figure) + "\n" + key.storedText + "\n";
    std::string own;
    key.figure->WriteFigureText(own, option != 0);
    // ReadFigureTextBlocks finds a block by "\nID ", so this line feed together with a figure text
    // that begins with "ID " is what makes the block readable again.
    return "\n" + own;
}

// The body a key image's block is read back as: what a rebuild compares.
std::string KeyImageBody(const SKeyImage& key) {
    if (!key.storedText.empty()) return key.storedText;
    // The figure's own text goes through the reader, so that line ends and trailing blank lines
    // are treated just as in a record's block and the two bodies can be compared as strings.
    const std::vector<SFigureTextBlock> blocks = ReadFigureTextBlocks(KeyImageBlock(key, 0));
    // The empty result matches no block of a record, because the reader drops blocks with an empty
    // body. Such a key image is therefore made anew by a rebuild instead of being kept.
    return blocks.size() == 1 ? blocks.front().body : std::string();
}

}  // namespace

void SetKeyImageHost(IKeyImageHost* host) { g_keyImageHost.store(host); }
IKeyImageHost* KeyImageHost() { return g_keyImageHost.load(); }

std::vector<SFigureTextBlock> ReadFigureTextBlocks(std::string_view input) {
    std::string text;
    // The input may be far longer than what is kept, so the reservation is bounded by the cap and
    // not by the input alone.
    text.reserve(std::min(input.size(), kMaxKeyImageTextSize));
    for (size_t i = 0; i < input.size() && text.size() < kMaxKeyImageTextSize; ++i) {
        if (input[i] == '\r') {
            // Carriage returns before a line feed go, however many: what is
            // read holds no CR LF that a second reading would take apart.
            size_t end = i;
            while (end < input.size() && input[end] == '\r') ++end;
            if (end < input.size() && input[end] == '\n') {
                // The loop's ++i then lands on the line feed itself. "A\r\r\nB" becomes "A\nB",
                // while a carriage return with no line feed after its run, as in "A\rB", is kept.
                i = end - 1;
                continue;
            }
        }
        text += input[i];
    }
    const bool cut = text.size() >= kMaxKeyImageTextSize && text.size() < input.size();
    std::vector<SFigureTextBlock> blocks;
    // The line feed is part of the mark: an "ID " at the very start of the text opens no block,
    // and anything before the first mark is ignored. A body line that starts with "ID " would
    // begin a new block.
    static constexpr std::string_view kStart = "\nID ";
    size_t at = text.find(kStart);
    // The count covers the blocks that were kept; those dropped for a missing name or body do not
    // use it up.
    while (at != std::string::npos && blocks.size() < kMaxKeyImagesRead) {
        const size_t begin = at + kStart.size();
        // The next mark ends this block. "\nID a/b\nX\n\nID c\nY\n" gives the name "b" with the
        // body "X", then the name "c" with the body "Y".
        const size_t next = text.find(kStart, begin);
        // A block the cap cut short is not read: its body would be wrong.
        if (next == std::string::npos && cut) break;
        const std::string_view block = std::string_view(text).substr(begin, next == std::string::npos ? std::string::npos : next - begin);
        const size_t lineEnd = block.find('\n');
        const std::string_view idLine = block.substr(0, lineEnd);
        std::string_view body = lineEnd == std::string_view::npos ? std::string_view() : block.substr(lineEnd + 1);
        // A carriage return at the end would meet the line feed a block
        // is written with and turn into a line end: it goes with them.
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
        // Cut at the first slash, so "1/2/3" gives "2/3" and a line without a slash is the name as
        // a whole. RenewKeyImage applies the same rule to an image's object name; the two must
        // stay alike.
        const size_t slash = idLine.find('/');
        const std::string_view name = slash == std::string_view::npos ? idLine : idLine.substr(slash + 1);
        // The name and body are copied into strings because the views point into the local `text`,
        // which ends with this call.
        if (!name.empty() && !body.empty()) blocks.push_back({std::string(name), std::string(body)});
        at = next;
    }
    return blocks;
}

CKeyImageList::~CKeyImageList() {
    for (SKeyImage& key : items) {
        // The image is reached through the figure, so it has to be fetched before the figure is
        // deleted. The -1 balances the +1 given when the key image was attached or built. Unlike
        // DeleteKeyImage, this path calls no hook and removes no presentation state.
        CDcvImage* image = key.figure ? key.figure->GetImage() : nullptr;
        delete key.figure;
        if (image) image->ChangeReportReferences(-1);
    }
}

std::string CQVReport::GetKeyImageText(int32_t number, int option) const {
    const CReportInterpretation* item = nullptr;
    for (const auto& held : m_items)
        if (held->number == number) item = held.get();
    if (!item) return {};
    // Until the key images are built, the text read from the record is the authority, and `option`
    // is ignored. Making the text from a still empty list here would lose the record's key images.
    if (m_snapshot || !m_keyImagesBuilt) return item->figureText;
    std::string text;
    for (const SKeyImage& key : item->keyImages.items) text += KeyImageBlock(key, option);
    return text;
}

std::string CQVReport::GetAllKeyImageText(int option) const {
    std::string text;
    for (const auto& item : m_items) text += GetKeyImageText(item->number, option);
    return text;
}

// Measures the text without internal ids, plus 1 for the line feed KeyImageBlock puts before a
// figure's own text. A total of exactly kMaxKeyImageTextSize is still accepted.
bool CQVReport::WouldExceedKeyImageLimit(const CReportInterpretation& item, IPSFigure& figure) const {
    std::string own;
    figure.WriteFigureText(own, false);
    return GetKeyImageText(item.number).size() + 1 + own.size() > kMaxKeyImageTextSize;
}

bool CQVReport::IsKeyImageTextTooLarge() const {
    for (const auto& item : m_items)
        if (GetKeyImageText(item->number).size() > kMaxKeyImageTextSize) return true;
    return false;
}

size_t CQVReport::KeyImageCount() const {
    size_t n = 0;
    for (const auto& item : m_items) n += item->keyImages.items.size();
    return n;
}

IPSFigure* CQVReport::FindKeyImageOfImage(const CDcvImage* image) const {
    for (const auto& item : m_items)
        for (const SKeyImage& key : item->keyImages.items)
            if (key.figure->GetImage() == image) return key.figure;
    return nullptr;
}

// Meant for a report whose key images are built. Before that GetKeyImageText returns figureText
// itself, so just the count would change; the callers update the text by block instead.
void CQVReport::StoreFigureText(CReportInterpretation& item) {
    item.keyImageCount = static_cast<int>(item.keyImages.items.size());
    item.figureText = GetKeyImageText(item.number, 0);
}

bool CQVReport::AttachKeyImage(IPSFigure* figure, int position, int32_t number) {
    // A snapshot holds no live key images, and without a study there is no report presentation
    // state to connect the figure to.
    if (!figure || !m_study || m_snapshot) return false;
    CDcvImage* image = figure->GetImage();
    // Only an image of this study: the figure text names it by its name there.
    if (!image || figure->GetStudy() != m_study) return false;
    IKeyImageHost* host = KeyImageHost();
    if (host && host->IsMadeHereOnly(*image)) {
        std::string text;
        // The order of the tests picks the message: a shortcut study comes first, whatever the
        // rights are. After that either of the bits 0x100 and 0x200 is enough for the plain
        // request to upload.
        if (host && host->IsShortcutStudy(*m_study))
            text = "The selected image was created in your viewer, not on the server.\nYou can't attach it to a "
                   "shortcut study.";
        else if (rights & 0x300)
            text = "You must upload the image to the server before attaching it as a key image.";
        else
            text = "You must upload the image to the server before attaching it as a key image\nbut you do not have "
                   "the necessary permissions\nPlease contact your system administrator to update your account "
                   "permissions.";
        Say(text, " Images created by viewer", EKeyImageMessage::kError);
        return false;
    }
    // No number: the interpretation the reader works on.
    CReportInterpretation* item = FindInterpretation(number < 0 ? m_current : number, false);
    // The search runs from the end of the list. With interpretation 0 approved, 1 created and 2
    // approved, a request for 2 ends at 1, and the key image records that number rather than the
    // requested one.
    if (!item || !item->IsEditable()) {
        item = nullptr;
        for (auto it = m_items.rbegin(); it != m_items.rend() && !item; ++it)
            if ((*it)->IsEditable()) item = it->get();
    }
    if (!item) return false;
    // Tested before the figure or the report is altered, so every refusal up to here hands the
    // figure back to the caller as it came.
    if (WouldExceedKeyImageLimit(*item, *figure)) {
        Say(kLimitText, "Error", EKeyImageMessage::kStop);
        return false;
    }
    // Until the key images were built from the study, a record's figure
    // text stays what is sent, and what is attached here joins it.
    if (!m_keyImagesBuilt && GetAllKeyImageText().empty()) m_keyImagesBuilt = true;
    figure->SetSerial(NextFigureSerial());
    ShowAtKeyImageSize(*figure, host);
    auto& list = item->keyImages.items;
    // A negative position, or one equal to or above the list's size, means the end.
    const auto at = position >= 0 && size_t(position) < list.size() ? list.begin() + position : list.end();
    // From here on the list owns the figure. The empty stored text makes KeyImageBlock write the
    // block from the figure's own keywords.
    list.insert(at, SKeyImage{figure, std::string(), item->number});
    if (CReportPS* state = m_study->GetReportPresentationState()) {
        std::lock_guard<std::recursive_mutex> hold(state->Lock());
        state->AddFigure(figure);
    }
    // Each key image counts once on its image, so an image used twice holds two references.
    // DeleteKeyImage and the list's destructor give them back.
    image->ChangeReportReferences(1);
    // Bit 0x8 marks changed key images. It is set on the interpretation as well as on the report,
    // for both the upload and the local save.
    item->sentBits |= 0x8;
    item->savedBits |= 0x8;
    SetChangedBits(0x8, 0x8);
    // Looked up again by pointer, because the insertion may have moved the list's storage and `at`
    // can no longer be used.
    const SKeyImage& added = *std::find_if(list.begin(), list.end(), [&](const SKeyImage& k) { return k.figure == figure; });
    if (m_keyImagesBuilt) StoreFigureText(*item);
    else item->figureText += KeyImageBlock(added, 0), item->keyImageCount = static_cast<int>(list.size());
    ReportHooks().KeyImagesChanged(*this, item->number);
    return true;
}

// `index` must be inside the list. The change bits and the size check are left to the callers,
// which know whether more key images follow.
void CQVReport::TakeOutKeyImage(CReportInterpretation& item, size_t index) {
    auto& list = item.keyImages.items;
    SKeyImage key = list[index];
    list[index].figure = nullptr;
    // The entry leaves the list before the figure is deleted: RemoveKeyImageState walks all lists
    // and calls each figure it finds, so a deleted one must not be there.
    list.erase(list.begin() + static_cast<ptrdiff_t>(index));
    if (!m_keyImagesBuilt) {
        // The record's text is what is sent: the block leaves it.
        const std::string block = KeyImageBlock(key, 0);
        if (const size_t at = item.figureText.find(block); at != std::string::npos) item.figureText.erase(at, block.size());
    }
    DeleteKeyImage(key, nullptr);
    if (m_keyImagesBuilt) StoreFigureText(item);
    else item.keyImageCount = static_cast<int>(list.size());
}

// `key` must already be out of the interpretation's list. `touched` may be null; otherwise it
// collects the image for a later refresh and may receive the same one several times.
void CQVReport::DeleteKeyImage(SKeyImage& key, std::vector<CDcvImage*>* touched) {
    IPSFigure* figure = key.figure;
    key.figure = nullptr;
    if (!figure) return;
    CDcvImage* image = figure->GetImage();
    CPSData* state = figure->GetPresentationState();
    // The label is copied now because the state can be reached through the figure alone, and the
    // figure is gone by the time the state is considered for removal.
    const std::string label = state ? state->label : std::string();
    // The hook runs while the figure still exists, so that whatever shows it can let go of it
    // first.
    ReportHooks().KeyImageLeaving(*this, *figure);
    delete figure;
    if (image) image->ChangeReportReferences(-1);
    if (image && touched) touched->push_back(image);
    if (!label.empty()) RemoveKeyImageState(label, nullptr);
}

bool CQVReport::DetachKeyImage(IPSFigure* figure) {
    if (!figure) return false;
    for (const auto& held : m_items) {
        CReportInterpretation& item = *held;
        // A key image of an approved interpretation is passed over, so asking to detach one ends
        // in false with nothing deleted.
        if (!item.IsEditable()) continue;
        auto& list = item.keyImages.items;
        const auto at = std::find_if(list.begin(), list.end(), [&](const SKeyImage& k) { return k.figure == figure; });
        if (at == list.end()) continue;
        TakeOutKeyImage(item, static_cast<size_t>(at - list.begin()));
        item.sentBits |= 0x8;
        item.savedBits |= 0x8;
        SetChangedBits(0x8, 0x8);
        ReportHooks().KeyImagesChanged(*this, item.number);
        // What is left may still be over the limit after one removal, so the flag is worked out
        // again and the reader is told.
        item.keyImageTextTooLarge = GetKeyImageText(item.number).size() > kMaxKeyImageTextSize;
        if (item.keyImageTextTooLarge) Say(kLimitText, "Warning", EKeyImageMessage::kWarning);
        return true;
    }
    return false;
}

bool CQVReport::DetachKeyImagesOfTile(const std::function<bool(const IPSFigure&)>& shows) {
    CReportInterpretation* last = nullptr;
    for (const auto& held : m_items) {
        CReportInterpretation& item = *held;
        if (!item.IsEditable()) continue;
        auto& list = item.keyImages.items;
        bool removed = false;
        // The index moves on just when a key image stays. After B is taken out of A, B, C at index
        // 1, C stands at index 1 and must be tested next.
        for (size_t i = 0; i < list.size();) {
            if (!shows(*list[i].figure)) {
                ++i;
                continue;
            }
            TakeOutKeyImage(item, i);
            removed = true;
        }
        if (removed) last = &item;
    }
    if (!last) return false;
    last->sentBits |= 0x8;
    last->savedBits |= 0x8;
    SetChangedBits(0x8, 0x8);
    last->keyImageTextTooLarge = GetKeyImageText(last->number).size() > kMaxKeyImageTextSize;
    if (last->keyImageTextTooLarge) Say(kLimitText, "Warning", EKeyImageMessage::kWarning);
    return true;
}

void CQVReport::ClearKeyImages() {
    for (const auto& held : m_items) {
        auto& list = held->keyImages.items;
        while (!list.empty()) {
            SKeyImage key = list.back();
            // Taken off the list before the deletion, for the same reason as in TakeOutKeyImage:
            // the search for users of a state must not meet a deleted figure.
            list.pop_back();
            DeleteKeyImage(key, nullptr);
        }
        held->keyImageCount = 0;
    }
}

void CQVReport::ReleaseKeyImages() {
    // The order matters: the texts are written from the figures, so they are stored before the
    // figures go, and the flag falls last. Cleared earlier, it would make GetKeyImageText return
    // the old figureText. A later rebuild can make the key images again from these texts.
    if (m_keyImagesBuilt)
        for (const auto& item : m_items) item->figureText = GetKeyImageText(item->number);
    ClearKeyImages();
    m_keyImagesBuilt = false;
}

void CQVReport::RemoveKeyImageState(const std::string& name, IPSFigure* figure) {
    if (!m_study) return;
    // With a figure given, its own state is used and `name` is not looked at. DeleteKeyImage
    // passes null because its figure is already deleted, so the state is found by its label.
    CPSData* state = figure ? figure->GetPresentationState() : m_study->FindPresentationState(name);
    // The study's own report state stays for the study's lifetime: the
    // thumbnail strip's entries point at it. A state made here and never
    // sent goes once no key image is connected to it.
    if (!state || state->kind != CPSData::kMadeHere || !state->sopInstanceUid.empty()) return;
    // One remaining key image in any interpretation keeps the state. The given figure itself does
    // not count, as it is the one about to leave.
    for (const auto& item : m_items)
        for (const SKeyImage& key : item->keyImages.items)
            if (key.figure && key.figure != figure && key.figure->GetPresentationState() == state) return;
    m_study->RemovePresentationStatesByName(state->label);
}

void CQVReport::RestoreKeyImages(std::vector<std::pair<int32_t, std::vector<SKeyImage>>>& held) {
    for (auto& [number, keys] : held) {
        CReportInterpretation* item = FindInterpretation(number, false);
        for (SKeyImage& key : keys) {
            if (item) {
                // Ownership passes to the interpretation's list; the pointer in `held` is then
                // cleared so that the figure has one owner. The image's reference count stays as
                // it was, since the key image merely changes place.
                item->keyImages.items.push_back(key);
                key.figure = nullptr;
            } else {
                DeleteKeyImage(key, nullptr);
            }
        }
        if (item) item->keyImageCount = static_cast<int>(item->keyImages.items.size());
    }
    held.clear();
}

bool CQVReport::RebuildKeyImages(bool refresh) {
    IKeyImageHost* host = KeyImageHost();
    if (!host || !m_study || m_snapshot || !host->DocumentLoadedOrLoading()) return false;
    host->BeginRebuild();
    WriteAllDictations();
    std::vector<CDcvImage*> touched;
    bool anyBlock = false;
    // The study's report state is made only when a key image joins it: a
    // report without key images leaves the study's states as they were.
    CReportPS* state = nullptr;
    for (const auto& held : m_items) {
        CReportInterpretation& item = *held;
        auto& list = item.keyImages.items;
        // Entries before `position` already match the text's blocks in order; those from it on are
        // old ones not yet claimed. With A, B, C held and a text naming C, A, D, C is moved to the
        // front, A stays, D is made and inserted, and B is left over and deleted.
        size_t position = 0;
        const std::vector<SFigureTextBlock> blocks = ReadFigureTextBlocks(item.figureText);
        anyBlock = anyBlock || !blocks.empty();
        for (const SFigureTextBlock& block : blocks) {
            CDcvImage* image = m_study->FindImageByFileName(block.imageName);
            // An image made here is never a key image, whatever a text says.
            if (!image || ImageCreator(image)) continue;
            // Noted for kept and moved key images too, so the host hears of each image the text
            // names, not just of those with a new figure.
            touched.push_back(image);
            // Image and body must both agree. A block whose text changed is thus treated as a new
            // key image, and the old one falls to the end as a leftover.
            const auto same = [&](const SKeyImage& k) {
                return k.figure->GetImage() == image && KeyImageBody(k) == block.body;
            };
            if (position < list.size() && same(list[position])) {
                ++position;
                continue;
            }
            const auto later = std::find_if(list.begin() + static_cast<ptrdiff_t>(std::min(position, list.size())),
                                            list.end(), same);
            if (later != list.end()) {
                // Brings the found entry to `position` and shifts those between by one, so the
                // unclaimed ones keep their order. The figure object survives, and with it its
                // serial and its connection to the state.
                std::rotate(list.begin() + static_cast<ptrdiff_t>(position), later, later + 1);
                ++position;
                continue;
            }
            IPSFigure* figure = host->MakeFigure(*image, block.body);
            if (!figure) continue;
            // The list, the reference count and the block's name all rely on the figure belonging
            // to this image, so one made for another image is discarded.
            if (figure->GetImage() != image) {
                delete figure;
                continue;
            }
            figure->SetSerial(NextFigureSerial());
            figure->SetAsDisplayed(true);
            // A figure that carries its picture's size gives it to the
            // report; without one the report's size is the setting's.
            int width = 0, height = 0;
            // Each newly made figure overwrites the size, so the last one decides for the whole
            // report. Kept and moved figures do not take part. The values are limited afterwards
            // by SetKeyImageSize.
            if (host->TakeFigureSize(*figure, width, height) && width > 0 && height > 0)
                keyImageWidth = width, keyImageHeight = height;
            else
                keyImageWidth = keyImageHeight = PerModalitySetting("Settings/FigureSize", 0);
            if (!state) state = m_study->GetReportPresentationState();
            if (state) {
                std::lock_guard<std::recursive_mutex> hold(state->Lock());
                state->AddFigure(figure);
            }
            // The body is stored with the figure, so the record's wording is sent back unchanged
            // until RenewKeyImage replaces it.
            list.insert(list.begin() + static_cast<ptrdiff_t>(position), SKeyImage{figure, block.body, item.number});
            ++position;
            image->ChangeReportReferences(1);
        }
        // Whatever no block claimed is removed. A text without blocks leaves `position` at 0 and
        // empties the list.
        while (list.size() > position) {
            SKeyImage key = list.back();
            list.pop_back();
            DeleteKeyImage(key, &touched);
        }
        item.keyImageCount = static_cast<int>(list.size());
    }
    // From now on the lists are the source of the figure texts, and edits rewrite the whole text
    // instead of searching for single blocks.
    m_keyImagesBuilt = true;
    // Applies the size to all key images, including kept ones that were last shown at another
    // size.
    SetKeyImageSize(keyImageWidth, keyImageHeight);
    // An image can carry several key images or be noted again on a deletion; sorting first lets
    // std::unique drop all repeats.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    host->EndRebuild(touched);
    // `anyBlock` tells that a text held a block, even one whose image was not found in the study.
    if (refresh && anyBlock) host->KeyImagesRead();
    return true;
}

void CQVReport::SetKeyImageSize(int width, int height) {
    // A request for 2000 by 8 becomes 1024 by 16; the sides are limited separately, so their ratio
    // can change.
    keyImageWidth = std::clamp(width, 16, 1024);
    keyImageHeight = std::clamp(height, 16, 1024);
    IKeyImageHost* host = KeyImageHost();
    for (const auto& held : m_items)
        for (const SKeyImage& key : held->keyImages.items)
            if (key.figure) ShowAtKeyImageSize(*key.figure, host);
}

void CQVReport::ShowAtKeyImageSize(IPSFigure& figure, IKeyImageHost* host) const {
    // Without a host the size is used unscaled. The finite test below is needed because a NaN
    // would pass both comparisons.
    double scale = host ? host->MonitorScale() : 1.0;
    // A monitor's scale is 0.5 to 4; anything else is no scale.
    if (!std::isfinite(scale) || scale < 0.5 || scale > 4.0) scale = 1.0;
    // Rounds to the nearest pixel: 255 at scale 1.5 is 382.5, plus 0.5 gives 383. With both limits
    // in force a side is at most 4096.
    figure.SetDisplaySize(static_cast<int>(std::trunc(keyImageWidth * scale + 0.5)),
                          static_cast<int>(std::trunc(keyImageHeight * scale + 0.5)));
}

bool CQVReport::RenewKeyImage(const IPSFigure* figure, const std::string& shownText) {
    if (!figure || m_snapshot) return false;
    // What is shown is read as a figure text of one block, as a record's.
    const std::vector<SFigureTextBlock> blocks = ReadFigureTextBlocks("\n" + shownText);
    if (blocks.size() != 1) return false;
    const std::string& body = blocks.front().body;
    for (const auto& held : m_items) {
        CReportInterpretation& item = *held;
        if (!item.IsEditable()) continue;
        for (SKeyImage& key : item.keyImages.items) {
            if (key.figure != figure) continue;
            // Only a text of the key image's own image.
            const CDcvImage* image = key.figure->GetImage();
            if (!image) return false;
            const std::string id = image->GetObjectName();
            const size_t slash = id.find('/');
            if ((slash == std::string::npos ? id : id.substr(slash + 1)) != blocks.front().imageName) return false;
            // Compared as the reader would see both, so a difference in line ends or trailing
            // blank lines alone sets no change bits and sends nothing to the peers.
            if (KeyImageBody(key) == body) return false;
            // Must be taken before the figure changes: it is the key for finding the old block in
            // a record's text further down.
            const std::string before = KeyImageBlock(key, 0);
            // The serial stays: the strip knows the key image by it and is
            // not built again under the reader's hand.
            const uint64_t serial = key.figure->GetSerial();
            key.figure->SetFigureText(body);
            key.figure->SetSerial(serial);
            // A key image attached here keeps an empty stored text, so that its block goes on
            // being written from the figure, which has just taken the new body.
            if (!key.storedText.empty()) key.storedText = body;
            if (m_keyImagesBuilt) {
                StoreFigureText(item);
            } else if (const size_t at = item.figureText.find(before); at != std::string::npos) {
                // The new block takes the place of the old one, so the blocks around it and their
                // order in the record's text stay as they were.
                item.figureText.replace(at, before.size(), KeyImageBlock(key, 0));
            }
            item.sentBits |= 0x8;
            item.savedBits |= 0x8;
            SetChangedBits(0x8, 0x8);
            // Called after the figure text is stored, so the peers are given the changed text.
            ReportHooks().KeyImagesChanged(*this, item.number);
            item.keyImageTextTooLarge = GetKeyImageText(item.number).size() > kMaxKeyImageTextSize;
            if (item.keyImageTextTooLarge) Say(kLimitText, "Warning", EKeyImageMessage::kWarning);
            return true;
        }
    }
    return false;
}

void CQVReport::RefreshAttachmentTexts() {
    for (const auto& item : m_items) {
        const std::string sound = GetDictationText(item->number);
        // An empty result means the working file could not be read; the sound text already held is
        // then kept rather than wiped.
        if (!sound.empty()) item->soundText = sound;
        // Before the key images are built the record's figure text is left alone, since it is
        // still what gets sent.
        if (m_keyImagesBuilt) StoreFigureText(*item);
    }
}
