/*
 * Stores envelope stages in two parallel lists, overwriting a stage that exists and appending one
 * that does not.
 */
#include "engine/EnvParameters.h"

#include "Limits.h"

#include <stdexcept>

EnvParameters::EnvParameters()
{
    times.reserve (Limits::numEnvelopeStages);
    levels.reserve (Limits::numEnvelopeStages);
}

void EnvParameters::setParameter (int stage, float time, float level)
{
    if (stage < 0)
        throw std::out_of_range ("EnvParameters::setParameter: negative stage");

    const auto index = (size_t) stage;

    if (index < times.size() && index < levels.size())
    {
        times[index] = time;
        levels[index] = level;
        return;
    }

    // Setting stage 2 on empty lists first pads indices 0 and 1, then the final push_backs land at
    // index 2.
    while (times.size() < index)
        times.push_back (0.0f);

    while (levels.size() < index)
        levels.push_back (1.0f);

    times.push_back (time);
    levels.push_back (level);
}
