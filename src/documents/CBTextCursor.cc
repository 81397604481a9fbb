/*
 * Cuts a text into tokens by overwriting each delimiter with zero and returning the token's start.
 * A failed cut leaves text and position untouched, so the caller can try another delimiter. Tokens
 * point into the buffer, so those cut from an own copy die with that cursor.
 */
#include "documents/CBTextCursor.h"

#include <cstring>

CBTextCursor CBTextCursor::Copy(const char* text) {
  CBTextCursor cursor;
  cursor.m_copy = text;
  cursor.m_bOwnCopy = true;
  // Set only after the text is stored, since the assignment may move the buffer.
  cursor.m_pos = cursor.m_copy.data();
  return cursor;
}

CBTextCursor::CBTextCursor(const CBTextCursor& other) {
  Rebase(other);
}

CBTextCursor& CBTextCursor::operator=(const CBTextCursor& other) {
  if (this != &other) Rebase(other);
  return *this;
}

// A copied cursor over an own copy gets its own copy too, at the same offset.
void CBTextCursor::Rebase(const CBTextCursor& other) {
  m_bStoppedAt = other.m_bStoppedAt;
  m_bOwnCopy = other.m_bOwnCopy;
  if (other.m_bOwnCopy) {
    m_copy = other.m_copy;
    // The other's pointer would still aim into its own buffer, so only the offset carries over:
    // position 5 there becomes position 5 here.
    m_pos = m_copy.data() + (other.m_pos - other.m_copy.data());
  } else {
    m_copy.clear();
    m_pos = other.m_pos;
  }
}

size_t CBTextCursor::SkipWhiteSpace() {
  size_t count = 0;
  while (IsWhiteSpace(*m_pos)) {
    ++m_pos;
    ++count;
  }
  return count;
}

char CBTextCursor::Next() {
  char c = *m_pos;
  if (c != 0) ++m_pos;
  return c;
}

void CBTextCursor::Advance() {
  if (*m_pos != 0) ++m_pos;
}

bool CBTextCursor::Match(const char* s) {
  size_t i = 0;
  // Stops at the first difference; the text's zero differs from any
  // character of `s`, so this never reads past the text.
  while (s[i] != 0) {
    if (m_pos[i] != s[i]) return false;
    ++i;
  }
  m_pos += i;
  return true;
}

char* CBTextCursor::ReadUntil(char c) {
  // For a zero c, strchr would find the terminator, and stepping past it would leave the text.
  char* found = c == 0 ? nullptr : std::strchr(m_pos, c);
  if (found == nullptr) return nullptr;
  char* start = m_pos;
  *found = 0;
  m_pos = found + 1;
  return start;
}

char* CBTextCursor::ReadUntilString(const char* s) {
  if (s[0] == 0) return nullptr;
  char* found = std::strstr(m_pos, s);
  if (found == nullptr) return nullptr;
  char* start = m_pos;
  *found = 0;
  m_pos = found + std::strlen(s);
  return start;
}

char* CBTextCursor::ReadName(char c) {
  char* end = m_pos;
  while (*end != 0 && *end != c && !IsWhiteSpace(*end)) ++end;
  if (*end == 0) return nullptr;
  // Must be noted before the zero overwrites the character.
  m_bStoppedAt = *end == c;
  char* start = m_pos;
  *end = 0;
  m_pos = end + 1;
  return start;
}
