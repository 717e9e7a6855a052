#pragma once
// The two modality lists of a name editor (a window/level preset's, a
// hanging layout's): the modalities that can still be added, 1-54 in index
// order, and those chosen. The chosen row "All Modality" stands for index 0
// and is there exactly when nothing else is chosen; it cannot be removed.
// Editors show the rows and call Add, Remove and RemoveAll as the user picks.

#include <string>
#include <vector>

class CModalityChoice {
public:
    struct SRow {
        std::string text;
        int id = 0;  // modality index; 0 "All Modality"
    };

    // allText: the text of the row of index 0 (string 1582 when empty).
    explicit CModalityChoice(std::string allText = {});

    // The lists for the caller's indexes, in their order: 0 adds "All
    // Modality", another index moves its row over; none chosen gives "All
    // Modality". The chosen rows are then sorted by text, case ignored.
    void Start(const std::vector<int>& chosen);
    // Moves an available row to the end of the chosen rows; "All Modality"
    // goes when it was the only one. False for a row that is not there.
    bool Add(int availableRow);
    // Moves a chosen row back (the available rows sorted by text); an
    // emptied list gets "All Modality" again. False for "All Modality".
    bool Remove(int chosenRow);
    // Moves every chosen row back: "All Modality" is left alone.
    void RemoveAll();

    const std::vector<SRow>& Available() const { return m_available; }
    const std::vector<SRow>& Chosen() const { return m_chosen; }
    static std::vector<std::string> Texts(const std::vector<SRow>& rows);
    // The chosen indexes in row order ([0] for every modality).
    std::vector<int> ChosenIds() const;
    bool AllChosen() const;

private:
    void KeepAllRow();
    std::string m_allText;
    std::vector<SRow> m_available, m_chosen;
};
