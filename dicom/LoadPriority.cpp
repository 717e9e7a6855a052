/*
 * Rates one image by how near its views are to showing it, then passes changes on to the pumps.
 * The computation keeps no state: one walk over the views finds the smallest known distance, and
 * the four priorities are built from that and the input flags. The update adds the memory between
 * calls, namely the lasting wanted flag and the values last sent, and changes those sent values
 * under the view lock.
 */
#include "dicom/LoadPriority.h"

#include <algorithm>

#include "settings/SectionHold.h"
#include "dicom/StudyModelServices.h"

SLoadPriorities ComputeLoadPriorities(const SLoadPriorityInput& input) {
    SLoadPriorities out;
    int b = 0, c = 0, d = 302;
    if (input.wanted) b = 155, c = 332, d = 398;

    bool shownActive = false, shownVisible = false, anyKnown = false;
    int smallest = INT_MAX;
    for (const SLoadPriorityView& view : input.views) {
        // Past the first view that shows the image nothing changes the
        // image's own priorities, but each view still takes its pyramid
        // priority (a view left without one would prepare nothing).
        const bool walked = anyKnown && smallest == 0;
        // The walk test uses the state before this view, so the view that brings the distance to 0
        // still counts itself.
        if (!walked) shownActive |= view.visible && view.inActivePanel;
        bool known = false;
        int distance = 0;
        if (view.panelKind == 5 || view.panelKind == 7 || view.panelKind == 9) {
            known = true;
        } else if (view.panelKind == 3) {
            known = true;
            distance = std::max(0, view.stackDistance);
        }
        // A hidden view at distance 10 gets 100 - 5 = 95. From distance 184 on the floor of 8
        // holds, still above the 5 of a hidden view in another kind of panel.
        int pyramid = 5;
        if (view.visible)
            pyramid = 390;
        else if (known)
            pyramid = std::max(8, 100 - static_cast<int>(0.5f * static_cast<float>(distance)));
        out.viewPyramid.push_back(pyramid);
        if (known && !walked) {
            anyKnown = true;
            smallest = std::min(smallest, distance);
            if (distance == 0 && view.visible) shownVisible = true;
        }
    }

    int e = 0;
    if (anyKnown) {
        if (shownVisible) {
            b = 280, c = 400, d = 405;
        } else {
            // In double: a panel that does not hold the image answers INT_MAX.
            e = static_cast<int>(480.0 / (static_cast<double>(smallest) + 3.0) + 0.5);
            // These replace the wanted values rather than add to them. Distance 3 gives e = 80 and
            // so 110, 345 and 472; INT_MAX gives e = 0 and so 30, 265 and 392.
            b = e + 30, c = e + 265, d = e + 392;
        }
    }
    int a = 0;
    if (shownActive) {
        a = input.isCurrentImage ? 20 : 10;
        // Only an image that is neither wanted nor in a known panel still has 0 and 302 here.
        if (c == 0) c = 95;
        if (d == 302) d = 392;
    }
    const int h = input.firstOfGroup ? 5 : 0;
    out.imagePump = b + a + (input.loaded ? 2 : 0);
    out.imageDecode = c;
    // At distance 3 the thumbnail gets 110 + 80 = 190 against the image's 110; for a shown image e
    // is 0.
    out.thumbnailPump = out.imagePump + e + h;
    out.thumbnailDecode = d;
    return out;
}

SLoadPriorities CImageLoadPriority::Update(SLoadPriorityInput input, CCriticalSection& viewLock,
                                           ILoadPriorityTarget* imagePump, ILoadPriorityTarget* thumbnailPump,
                                           ILoadPriorityTarget* processingTask, std::vector<int>* viewPriorities) {
    IStudyModelServices& services = StudyModelServices();
    if (services.IsDocumentClosing()) return {};
    if (input.wanted) m_wanted = true;
    input.wanted = m_wanted;
    SLoadPriorities p = ComputeLoadPriorities(input);
    if (viewPriorities) *viewPriorities = p.viewPyramid;
    // The sent values stay untouched on this way out, so a later call still sees the difference
    // and sends it.
    if (services.ModalStateCount() > 0) return p;

    if (p.imagePump != m_image) {
        CSectionHold hold(viewLock);
        m_image = p.imagePump;
        if (imagePump) imagePump->SetPriority(p.imagePump);
        if (processingTask) processingTask->SetPriority(p.imagePump);
        if (imagePump && p.imageDecode != m_decode) {
            m_decode = p.imageDecode;
            imagePump->SetDecodePriority(p.imageDecode);
        }
    }
    if (p.thumbnailPump != m_thumbnail) {
        CSectionHold hold(viewLock);
        // Remembered only when there is a pump, so one that appears later still gets the value.
        if (thumbnailPump) {
            m_thumbnail = p.thumbnailPump;
            thumbnailPump->SetPriority(p.thumbnailPump);
            thumbnailPump->SetDecodePriority(p.thumbnailDecode);
        }
    }
    return p;
}
