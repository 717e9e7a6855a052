/*
 * Keeps a numeric code with its decimal text and copies both out on request.
 */
#include "settings/MessageException.h"

#include <cstring>

CMessageException::CMessageException(uint32_t code) : m_code(code), m_text(std::to_string(code)) {}

bool CMessageException::GetErrorMessage(char* buffer, size_t size, uint32_t* helpContext) const {
    if (helpContext != nullptr) *helpContext = m_code;
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the terminator: code 1234 with size 3 gives "12".
        size_t length = std::min(m_text.size(), size - 1);
        std::memcpy(buffer, m_text.data(), length);
        buffer[length] = '\0';
    }
    return true;
}
