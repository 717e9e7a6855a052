#pragma once
// The "Advanced" page of the options sheet: the data packet size of server
// transfers, the compression study data is downloaded in per modality, how
// many DICOM print log files are kept, and the thread priority dialog. The
// page and the dialog write into the record only; the application takes
// the values (and sets the schedulers' bounds) when it applies the sheet.

#include <array>
#include <functional>

#include "settingsui/PriorityDlg.h"
#include "settingsui/PropSheet.h"

class CPropAdvanced final : public CPropPage {
public:
    static constexpr int kTemplateId = 710;
    static constexpr uint32_t kBit = 0x200;
    enum EControl : int {
        kPacketSize = 3300, kModality = 3335, kUseDefault = 3336, kCompression = 3337, kLogFiles = 3464,
        kPriorities = 3467,
    };
    static constexpr std::array<int, 10> kPacketSizes = {0, 4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288, 1048576};
    // The row of a packet size among kPacketSizes (-1: none of them).
    static int PacketRow(int bytes);

    // `editRight`: the user may change the transfer settings and the
    // priorities. `runPriorities` runs the priority dialog (1 for OK).
    CPropAdvanced(bool editRight, std::function<int(CPriorityDlg&)> runPriorities);

    // The priority dialog last opened (null: none), while it runs.
    CPriorityDlg* PriorityDialog() const { return m_dialog; }

    void OnAdded() override;
    void OnInitPage() override;
    bool StoreValues() override;
    void OnResetAll() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;
    void OnCheckClicked(int id) override;

private:
    // The shown modality's choice back into the working table.
    void TakeShownModality();
    void ShowModality();
    void ShowCompressionEnabled();
    void AdjustPriorities();

    bool m_editRight;
    std::function<int(CPriorityDlg&)> m_runPriorities;
    CPriorityDlg* m_dialog = nullptr;
    std::array<int32_t, 55> m_table{};
    int m_modality = 0;
};
