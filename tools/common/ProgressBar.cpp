/*
 * Redraws one line on stderr by returning to its start with a carriage return, and ends that line
 * on destruction if anything was drawn.
 */
#include "ProgressBar.h"

#include <cstdio>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
bool stderrIsTerminal()
{
   #if JUCE_WINDOWS
    return _isatty (_fileno (stderr)) != 0;
   #else
    return ::isatty (STDERR_FILENO) != 0;
   #endif
}
} // namespace

ProgressBar::ProgressBar (juce::String labelToShow)
    : label (std::move (labelToShow)), enabled (stderrIsTerminal())
{
}

ProgressBar::~ProgressBar()
{
    if (drawn)
        std::fputc ('\n', stderr);
}

void ProgressBar::update (int done, int total)
{
    if (! enabled || total <= 0)
        return;

    constexpr int width = 40;
    // Multiplied in 64 bits, since 40 * done passes the int range from about 53 million on. 150 of
    // 400 fills 15 of the 40 cells.
    const int filled = (int) ((juce::int64) width * done / total);

    // Redraw only when the bar moves, so thousands of small samples cost nothing.
    if (filled == lastFilled && done != total)
        return;

    lastFilled = filled;
    drawn = true;
    std::fprintf (stderr, "\r%s [%s%s] %d/%d", label.toRawUTF8(),
                  juce::String::repeatedString ("#", filled).toRawUTF8(),
                  juce::String::repeatedString (" ", width - filled).toRawUTF8(), done, total);
    std::fflush (stderr);
}
