#include "plugin/AlertErrorReporter.h"

#include <juce_gui_basics/juce_gui_basics.h>

void AlertErrorReporter::report (const juce::String& title, const juce::String& message)
{
    // On the message thread showMessageBoxAsync builds and lays out the window
    // before it returns, which needs a screen: hosts and their helpers that
    // load plug-ins without a display would crash in it. So the box is built
    // from the message loop, and only where there is a display; otherwise the
    // failure goes to JUCE's logger.
    auto show = [title, message]
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            juce::Logger::writeToLog (title + ": " + message);
            return;
        }

        juce::AlertWindow::showMessageBoxAsync (juce::AlertWindow::WarningIcon, title, message, "OK",
                                                nullptr, nullptr);
    };

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (std::move (show));
    else
        juce::Logger::writeToLog (title + ": " + message);
}
