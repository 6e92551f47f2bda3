#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Listens to a processor as a host does and keeps what it heard: every
// parameter value sent to the host and every gesture begin and end.
class HostRecorder : private juce::AudioProcessorListener
{
public:
    struct Event
    {
        enum Kind { value, begin, end } kind;
        int index;
        float newValue;
    };

    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    void clear()
    {
        events.clear();
        programChanges = 0;
    }

    int count (Event::Kind kind) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == kind ? 1 : 0;
        return n;
    }

    // True when every value sent lies between a begin and an end of its parameter.
    bool valuesInsideGestures() const
    {
        std::vector<int> open;
        for (const auto& e : events)
        {
            if (e.kind == Event::begin)
                open.push_back (e.index);
            else if (e.kind == Event::end)
                open.erase (std::remove (open.begin(), open.end(), e.index), open.end());
            else if (std::find (open.begin(), open.end(), e.index) == open.end())
                return false;
        }
        return open.empty();
    }

    std::vector<Event> events;
    // Times the processor told the host that its program changed.
    int programChanges = 0;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        events.push_back ({ Event::value, index, newValue });
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::begin, index, 0.0f });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.push_back ({ Event::end, index, 0.0f });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }

    juce::AudioProcessor& processor;
};

// A mouse event on a component, as the framework would deliver it.
inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position = {},
                                      juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, position, now, 1, false);
}
