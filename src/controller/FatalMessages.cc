/*
 * Keeps the start-up failure texts in a fixed table and hands one out by number, as a pointer to
 * static storage that the caller must not free.
 */
#include "controller/FatalMessages.h"

namespace {

// Stored exactly so, the question marks of the Polish and Turkish texts
// included.
const char* const kMessages[6] = {
    "Sorry, we're experiencing difficulties connecting you to our server\r\nplease try again "
    "later.",
    "Desole, nous rencontrons quelques difficultes afin de vous connnecter a notre serveur.\r\n"
    "Veuillez s'il vous plait reessayer ulterieurement.",
    "Im Moment gibt es Schwierigkeiten dich zu unserem Server zu verbinden,\r\n"
    "bitte versuche es spater noch einmal.",
    "Przepraszamy, ale proba po\xC5\x82?czenia do naszego serwera nie uda\xC5\x82"
    "a si?.\r\n"
    "Prosimy sprobowa? po?niej.",
    "Maalesef sizleri ?u anda serverlar\xC4\xB1m\xC4\xB1za eri?tirmekte sorunlar ya?\xC4\xB1yoruz "
    "bu aksakl\xC4\xB1ktan dolay\xC4\xB1 ozur dileriz.\r\nLutfen daha sonra tekrar deneyiniz.",
    "Siamo spiacenti, al momento non e possibile connettersi al server;\r\n"
    "la invitiamo a riprovare piu tardi.",
};

}  // namespace

const char* FatalStartupMessage(uint16_t fourthVersionNumber) {
  // The range is settled before the subtraction below: 4 gives index 3, while 0 and 7 both become
  // 1 and give index 0. The bound 6 must change with the table's size.
  unsigned n = (fourthVersionNumber >= 1 && fourthVersionNumber <= 6) ? fourthVersionNumber : 1;
  return kMessages[n - 1];
}
