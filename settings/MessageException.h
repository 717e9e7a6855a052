#pragma once
// An exception that carries a numeric error code; the read task of the
// transfer pumps throws it with its own error numbers.

#include <cstdint>
#include <exception>
#include <string>

class CMessageException : public std::exception {
public:
    explicit CMessageException(uint32_t code);
    const char* what() const noexcept override { return m_text.c_str(); }
    uint32_t GetCode() const { return m_code; }
    // Copies the text ("%lu" of the code), cut to size - 1 characters; the
    // help context receives the code. Always true.
    bool GetErrorMessage(char* buffer, size_t size, uint32_t* helpContext = nullptr) const;

private:
    uint32_t m_code;
    std::string m_text;
};
