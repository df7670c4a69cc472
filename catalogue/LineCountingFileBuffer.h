#pragma once

#include <fstream>

// A file's read buffer that knows on which line its read position is, and on
// which line the record being read began, so that a problem in a catalogue
// file can be reported at its lines. The line breaks of a whole buffer are
// counted at once when it is refilled, so that reading a record costs no
// counting of its own; a line asked for counts only up to its position.
//
// The catalogue is read by formatted extraction only, which goes through the
// get area and underflow(); a bulk read (sgetn) past the buffer would not be
// counted.
class LineCountingFileBuffer : public std::filebuf {
  public:
    // Notes the read position as the start of the next record.
    void markRecordStart() {
        mark = gptr();
        markPending = true;
    }

    // Returns the line, counted from 1, of the last markRecordStart().
    int recordStartLine();

    // Returns the line, counted from 1, on which the read position is. At the
    // end of the file that is the file's last line: a final line break ends a
    // line and starts none.
    int line();

  protected:
    int_type underflow() override;

  private:
    void resolveMark();
    void countUpTo(const char *position);

    // The first byte of the get area whose line breaks are not counted yet;
    // null until underflow() has filled the area once.
    const char *counted = nullptr;
    int lineBreaks = 0;
    const char *mark = nullptr;
    bool markPending = false;
    int markLine = 1;
    bool lastByteWasLineBreak = false;
    bool atEnd = false;
};
