#pragma once
// A position in a zero-terminated text that the XML reader cuts into tokens:
// it writes a zero over the character that ends each token and hands out
// pointers into the text. It never moves past the terminating zero, so no
// operation reads outside the text. Works in place on the caller's text or on
// a copy of its own. One thread.

#include <cstddef>
#include <string>

class CBTextCursor {
 public:
  // In place on `text`, which must stay alive and zero-terminated.
  explicit CBTextCursor(char* text) : m_pos(text) {}
  // On a copy of `text`.
  static CBTextCursor Copy(const char* text);

  CBTextCursor(const CBTextCursor& other);
  CBTextCursor& operator=(const CBTextCursor& other);

  char* Position() const { return m_pos; }
  bool AtEnd() const { return *m_pos == 0; }

  // White space is space, tab, CR and LF. Returns how many were skipped.
  size_t SkipWhiteSpace();
  bool Is(char c) const { return *m_pos == c; }
  // The current character; advances unless at the end (then returns 0).
  char Next();
  void Advance();
  // Advances past `s` when the text here begins with it.
  bool Match(const char* s);
  // Cuts the text at the next `c`: null (and no move) when there is none,
  // otherwise the text from here, with the cursor past the `c`.
  char* ReadUntil(char c);
  // The same for the next occurrence of `s` (not empty).
  char* ReadUntilString(const char* s);
  // Cuts a name that ends at `c` or white space; null when the text ends
  // first. StoppedAt() then tells whether it ended at `c`.
  char* ReadName(char c);
  bool StoppedAt() const { return m_bStoppedAt; }

  static bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

 private:
  CBTextCursor() = default;
  void Rebase(const CBTextCursor& other);

  std::string m_copy;  // the own copy, when there is one
  bool m_bOwnCopy = false;
  char* m_pos = nullptr;
  bool m_bStoppedAt = false;
};
