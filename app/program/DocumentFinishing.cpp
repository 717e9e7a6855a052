/*
 * Counts nested finishing scopes: the tally of begun steps only grows, while the callback fires
 * each time the nesting falls back to zero.
 */
#include "app/program/DocumentFinishing.h"

CDocumentFinishing::CScope::CScope(CDocumentFinishing& owner) : m_owner(owner) {
    ++m_owner.m_nesting;
    ++m_owner.m_opened;
}

CDocumentFinishing::CScope::~CScope() {
    if (--m_owner.m_nesting > 0) return;
    m_owner.m_nesting = 0;
    if (m_owner.onOutermostEnd) m_owner.onOutermostEnd();
}
