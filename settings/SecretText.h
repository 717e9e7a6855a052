#pragma once
// Secrets (passwords, session ids) are overwritten before their buffer goes
// back to the heap: the whole allocation, not only the characters in use, so
// that what an erase left past the end is cleared too.

#include <string.h>

#include <string>

template <class C>
void WipeSecret(std::basic_string<C>& text) {
    // Within the capacity no new buffer is taken; the tail is zero-filled.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size() * sizeof(C));
    text.clear();
}
