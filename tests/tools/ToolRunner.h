#pragma once

#include <juce_core/juce_core.h>

// Runs a built tool as a user would and collects what it printed (stdout and stderr
// together) and its exit code.
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

inline ToolRun runTool (const juce::String& program, const juce::StringArray& args, int timeoutMs = 120000)
{
    juce::StringArray command { program };
    command.addArray (args);

    juce::ChildProcess process;
    ToolRun run;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    run.exitCode = (int) process.getExitCode();
    return run;
}
