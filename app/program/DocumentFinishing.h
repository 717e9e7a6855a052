#pragma once
// The finishing step of a loaded document runs on the user-interface thread
// and may nest (a message pumped inside it finishes another document); its
// scope counts the levels so that what belongs to the outermost exit (the
// image scheduler's refresh) runs once.

#include <functional>

class CDocumentFinishing {
public:
    class CScope {
    public:
        explicit CScope(CDocumentFinishing& owner);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CDocumentFinishing& m_owner;
    };

    // True while at least one finishing step runs.
    bool Finishing() const { return m_nesting > 0; }
    int Nesting() const { return m_nesting; }
    // Finishing steps begun in this run (one per loaded document).
    int OpenedDocuments() const { return m_opened; }

    // Called when the outermost step ends.
    std::function<void()> onOutermostEnd;

private:
    int m_nesting = 0;
    int m_opened = 0;
};
