#pragma once

#include <istream>
#include <ostream>
#include <string>

// Reads what the customer types. Every read first flushes what the shop has
// printed, so the customer sees the prompt, and tells whether the dialogue
// can go on: it cannot once input has ended (the read then closes the open
// prompt with a line break) or once standard output has failed.
class ConsoleInput {
  public:
    enum class NumberRead { number, notANumber, inputEnded };

    ConsoleInput(std::istream &in, std::ostream &out, bool hideTyping);

    // Reads a whole line, without its line break.
    bool readLine(std::string &line);

    // Reads a whole line that the terminal does not show as it is typed.
    bool readHiddenLine(std::string &line);

    // Reads the next character that is not whitespace.
    bool readLetter(char &letter);

    // Reads a signed decimal integer; what cannot continue the number stays
    // in the input.
    NumberRead readNumber(int &number);

    // Clears a failed read and discards the one character after the last
    // thing read, normally its line break.
    void resynchronise();

  private:
    bool outputIsHealthy();
    bool inputEnded();

    std::istream &in;
    std::ostream &out;
    bool hideTyping;
};
