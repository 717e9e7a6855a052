#pragma once
// The life of a pop-up a tile opens (its link menu, its presentation-state
// selector): every one not yet deleted is listed, for the tests and the
// program's end; one that is done is deleted from the message loop, never
// from inside its own command; and deleting one whose pop-up is still open
// closes the pop-up first, without its close command, before the entries it
// shows go. User-interface thread only.
#include <algorithm>
#include <deque>
#include <vector>

#include "platform/MessageQueue.h"
#include "settings/ReferencedObject.h"
#include "widgets/Menu.h"
#include "widgets/Popup.h"

template <class T>
class CTilePopupLife {
public:
    static std::vector<T*>& Live() {
        static auto* live = new std::vector<T*>();
        return *live;
    }
    static void Add(T* item) { Live().push_back(item); }
    static void Remove(T* item) { std::erase(Live(), item); }

    // The item is deleted once the message loop runs again; its pop-up's
    // close command is dropped now, so no command of it can come.
    static void Retire(T* item, CTQPopUpWindow* popup) {
        if (popup != nullptr) popup->SetCloseCommand(nullptr);
        Retired().push_back(item);
        SetTimer(nullptr, 0, 0, &DeleteRetiredOnTimer);
    }
    static void DeleteRetired() {
        while (!Retired().empty()) {
            T* item = Retired().front();
            Retired().pop_front();
            delete item;
        }
    }

    // A pop-up still open as its owner goes: it closes without its close command.
    static void CloseQuietly(CSmartReleaser<CTQPopUpWindow>& window) {
        CTQPopUpWindow* popup = window.Get();
        if (popup == nullptr) return;
        window.Set(nullptr);
        popup->SetCloseCommand(nullptr);
        if (HWND hwnd = popup->GetSafeHwnd())
            SendMessage(hwnd, kCloseKitPopupMessage, 0, 0);
        else
            delete popup;
    }

private:
    static std::deque<T*>& Retired() {
        static auto* retired = new std::deque<T*>();
        return *retired;
    }
    static void DeleteRetiredOnTimer(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        DeleteRetired();
    }
};
