#include "app/program/CornerTextHosts.h"

#include <algorithm>
#include <cmath>

#include "commands/CommandManager.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "overlays/TileTextLayout.h"
#include "platform/Graphics.h"
#include "settings/PropertyManager.h"
#include "widgets/ToolbarMetrics.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

CProgramCornerTexts::CProgramCornerTexts(CTagTextCreatorSet& templates, CPropertyManager& settings,
                                         const ColorSet& colours, CCommandManager* commands)
    : m_templates(templates), m_settings(settings), m_colours(colours), m_commands(commands) {}

CProgramCornerTexts::~CProgramCornerTexts() { Uninstall(); }

void CProgramCornerTexts::Install(ITQCom* registry) {
    SetTileCornerTexts(this);
    SetFigureCornerText(this);
    m_templates.SetColours(&m_colours);
    m_templates.RefreshColours();
    if (m_commands != nullptr) {
        int32_t value = 1;
        CTQSystemItem* variable = m_commands->GetVariable(kShowImageInfo);
        if (variable != nullptr && m_settings.GetInt(DisplaySwitchSetting(kShowImageInfo), value, false))
            variable->SetValue(value != 0);
    }
    m_registry = registry;
    if (registry == nullptr) return;
    CCommandManager* commands = m_commands;
    SetCommandBody(*registry, kShowImageInfo, [this, commands](Corvane::ICommandData* data) {
        int32_t argument = 0;
        CTQSystemItem* variable = commands != nullptr ? commands->GetVariable(kShowImageInfo) : nullptr;
        if (variable == nullptr || !IntArgument(data, argument)) return 0;
        const bool present = variable->GetValue() != 0;
        const bool wanted = SwitchRule(argument, present);
        if (switches) {
            switches->SetShowImageInfo(wanted);
        } else if (wanted != present) {
            variable->SetValue(wanted ? 1 : 0);
            RepaintAll();
        }
        return 0;
    });
    SetCommandBody(*registry, kShowOldCustomizeSettings, [this](Corvane::ICommandData*) {
        if (showTemplateEditor) showTemplateEditor();
        return 0;
    });
}

void CProgramCornerTexts::Uninstall() {
    if (GetTileCornerTexts() == this) SetTileCornerTexts(nullptr);
    if (GetFigureCornerText() == this) SetFigureCornerText(nullptr);
    m_templates.SetColours(nullptr);
    if (m_registry != nullptr) {
        SetCommandBody(*m_registry, kShowImageInfo, nullptr);
        SetCommandBody(*m_registry, kShowOldCustomizeSettings, nullptr);
        m_registry = nullptr;
    }
}

bool CProgramCornerTexts::AreShown(const CTileImg&) const {
    CTQSystemItem* variable = m_commands != nullptr ? m_commands->GetVariable(kShowImageInfo) : nullptr;
    return variable == nullptr || variable->GetValue() != 0;
}

CTileTextLayout* CProgramCornerTexts::LayoutOf(CTileImg& tile) {
    CDcvImage* image = tile.GetImage();
    if (image == nullptr) return nullptr;
    const int row = image->GetModality() >= 0 && image->GetModality() < kTemplateRows ? image->GetModality() : 0;
    auto* layout = dynamic_cast<CTileTextLayout*>(tile.GetTextLayout());
    if (layout == nullptr || layout->Row() != row) {
        std::unique_ptr<CTileTextLayout> made = CTileTextLayout::Create(m_templates, row);
        layout = made.get();
        tile.AdoptTextLayout(std::move(made));
    }
    if (layout != nullptr) layout->Follow(image);
    return layout;
}

bool CProgramCornerTexts::GetFreeSpan(CTileImg& tile, bool leftSide, int& top, int& bottom) {
    CTileTextLayout* layout = LayoutOf(tile);
    if (layout == nullptr) return false;
    double upperTop = 0, upperBottom = 0, lowerTop = 0, lowerBottom = 0;
    // A corner without text leaves its part of the side free.
    if (layout->GetScreenCornerBlock(leftSide ? 0 : 1, upperTop, upperBottom))
        top = std::max(top, static_cast<int>(std::ceil(upperBottom)));
    if (layout->GetScreenCornerBlock(leftSide ? 2 : 3, lowerTop, lowerBottom))
        bottom = std::min(bottom, static_cast<int>(std::floor(lowerTop)));
    return true;
}

std::vector<RECT> CProgramCornerTexts::GetLineRects(CTileImg& tile, int line) {
    std::vector<RECT> rects;
    const auto* layout = dynamic_cast<const CTileTextLayout*>(tile.GetTextLayout());
    if (layout == nullptr) return rects;
    // The outline drawn round the letters reaches a pixel or two past the line.
    const CImagePanel* panel = tile.GetPanel();
    const double scale = panel != nullptr && panel->m_pMetrics != nullptr ? panel->m_pMetrics->GetUIScale() : 1.0;
    const int pad = 2 + static_cast<int>(std::ceil(scale));
    for (const std::array<double, 4>& r : layout->GetDrawnLineRects(line)) {
        if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2]) || !std::isfinite(r[3])) continue;
        const double limit = 1e6;
        auto clampInt = [&](double v) { return static_cast<int>(std::clamp(v, -limit, limit)); };
        rects.push_back(RECT{clampInt(std::floor(r[0])) - pad, clampInt(std::floor(r[1])) - pad,
                             clampInt(std::ceil(r[0] + r[2])) + pad, clampInt(std::ceil(r[1] + r[3])) + pad});
    }
    return rects;
}

void CProgramCornerTexts::Draw(CTileImg& tile, const STileLayerContext& context) {
    if (context.dc == nullptr) return;
    CTileTextLayout* layout = LayoutOf(tile);
    if (layout == nullptr) return;
    CDcvImage* image = tile.GetImage();
    STagTextContext text;
    text.tile = &tile;
    text.image = image;
    text.group = dynamic_cast<CDcvGroup*>(image->GetGroup());
    text.study = text.group != nullptr ? text.group->study : nullptr;
    const bool quarter = (tile.GetOrientation() & 1) != 0;
    const double columns = image->GetColumns(), rows = image->GetRows();
    if (columns > 0 && rows > 0) {
        text.zoomX = (quarter ? context.displayed.cy : context.displayed.cx) / columns;
        text.zoomY = (quarter ? context.displayed.cx : context.displayed.cy) / rows;
    }
    // The download's progress shows without anyone telling the tile.
    layout->Track(kDependencyCompletion, CompletionPercent(text));
    gfx::CGraphics graphics(context.dc);
    if (!graphics.Ok()) return;
    CPangoTextGraphics surface(&graphics);
    const double scale = context.uiScale > 0 ? context.uiScale : 1.0;
    SOverlayMetrics metrics;
    metrics.fontSize = static_cast<float>(kFontSize * scale);
    metrics.unit = static_cast<float>(32 * scale);
    metrics.colors = &m_colours;
    // The text rectangle: a margin from the cell's edges, a little inside it
    // at the sides, the top below the row of the tile's icons.
    const int margin = static_cast<int>(std::lround(10 * scale)), inner = static_cast<int>(std::lround(2 * scale));
    const CImagePanel* panel = tile.GetPanel();
    const int icons = panel != nullptr && panel->m_pMetrics != nullptr ? panel->m_pMetrics->GetOverlayIconSize()
                                                                       : static_cast<int>(std::lround(16 * scale));
    const int left = margin - inner, top = icons + margin, right = context.view.cx + inner - margin,
              bottom = context.view.cy - margin;
    const STextRectangle rect{left, top, right, top, left, bottom};
    layout->Draw(text, surface, rect, tile.GetOverlayOrientation(), metrics, 0, context.textFlag != 0 ? 1 : 0);
}

std::string CProgramCornerTexts::StudyHeaderText(CDcvStudy& study) {
    CDcvImage* image = nullptr;
    CDcvGroup* group = nullptr;
    for (CDcvGroup* g : study.Groups()) {
        if (g != nullptr && g->GetImageCount() > 0) {
            group = g;
            image = g->GetImage(0);
            break;
        }
    }
    if (image == nullptr) return {};
    const int row = image->GetModality() >= 0 && image->GetModality() < kTemplateRows ? image->GetModality() : 0;
    const CTagTextCreator* header = m_templates.GetTemplate(row, kStudyHeaderSlot);
    if (header == nullptr) return {};
    STagTextContext text;
    text.image = image;
    text.group = group;
    text.study = &study;
    return header->GetPlainText(text, true);
}

std::string CProgramCornerTexts::StudyLabelText(CDcvStudy& study) {
    CDcvGroup* group = nullptr;
    CDcvImage* image = nullptr;
    const auto& groups = study.Groups();
    if (!groups.empty() && groups.front() != nullptr) {
        group = groups.front();
        if (group->GetImageCount() > 0) image = group->GetImage(0);
    }
    int row = study.GetModalityIndex();
    if (row < 0 || row >= kTemplateRows) row = 0;
    std::unique_ptr<CTileTextLayout> layout = CTileTextLayout::Create(m_templates, row);
    if (!layout) return {};
    STagTextContext text;
    text.image = image;
    text.group = group;
    text.study = &study;
    std::string label = layout->GetPlainText(kPrintHeaderSlot, text);
    layout->ReleaseLines();
    return label;
}

void CProgramCornerTexts::DrawFigureText(HDC dc, const SInput& input) {
    if (dc == nullptr || input.image == nullptr) return;
    CDcvImage& image = *input.image;
    const int row = image.GetModality() >= 0 && image.GetModality() < kTemplateRows ? image.GetModality() : 0;
    std::unique_ptr<CTileTextLayout> layout = CTileTextLayout::Create(m_templates, row);
    if (!layout) return;
    STagTextContext text;
    text.image = &image;
    text.group = dynamic_cast<CDcvGroup*>(image.GetGroup());
    text.study = text.group != nullptr ? text.group->study : nullptr;
    text.figureLight = input.light;
    text.figureComplete = input.complete;
    text.zoomX = input.zoomX, text.zoomY = input.zoomY;
    gfx::CGraphics graphics(dc);
    if (!graphics.Ok()) return;
    CPangoTextGraphics surface(&graphics);
    const double unit = input.metricsSize > 0 ? input.metricsSize : 32.0;
    SOverlayMetrics metrics;
    metrics.fontSize = static_cast<float>(kFontSize * unit / 32.0);
    metrics.unit = static_cast<float>(unit);
    metrics.colors = &m_colours;
    const RECT& m = input.margin;
    const STextRectangle rect{m.left, m.top, m.right, m.top, m.left, m.bottom};
    layout->Draw(text, surface, rect, input.orientation & 7, metrics, 0, input.showPrivate ? 1 : 0);
    layout->ReleaseLines();
}
