#pragma once

#include <array>

// The standard MIDI controllers of the sixteen channels as the voices follow
// them: volume (CC 7), expression (CC 11), pan (CC 10), the modulation wheel
// (CC 1) and the patch's cutoff controller. Each value glides to a new
// setting over a few milliseconds, so a jump of a controller clicks no note,
// and the glide starts at the event's own frame.
//
// The sampler renders in segments between events. Before a segment it asks
// for the values at the segment's end (beginSegment); the voices ramp from
// the values at its start to those; afterwards it moves on (endSegment).
// While some value glides, segments are kept short (glideStep frames), so the
// ramps follow the glide closely.
//
// Audio thread only; nothing allocates or locks.
class ChannelControllers
{
public:
    enum Value
    {
        volume = 0,      // 0..1, the controller over 127
        expression,      // 0..1
        pan,             // -1..1, 0 at the centre (64)
        modWheel,        // 0..1
        cutoff,          // 0..1, the patch's cutoff controller
        numValues
    };

    // The values over the segment being rendered: from its first frame to
    // the frame after its last.
    struct Segment
    {
        std::array<float, numValues> from {};
        std::array<float, numValues> to {};

        bool steady() const noexcept { return from == to; }
    };

    static constexpr int glideStep = 32;

    ChannelControllers() noexcept;

    // The glides' length, from the output rate.
    void setSampleRate (double sampleRate) noexcept;

    // A new controller value (0..127) for a channel (1..16), gliding there
    // from where it is.
    void set (int channel, Value value, int controllerValue) noexcept;
    // Every value of a channel (or of all, for channel 0) back to its rest:
    // full volume and expression, centre pan, wheel and cutoff at 0.
    void reset (int channel) noexcept;

    // The longest segment to render next, at most n frames.
    int segmentLength (int n) const noexcept   { return gliding > 0 && n > glideStep ? glideStep : n; }
    void beginSegment (int n) noexcept;
    void endSegment() noexcept;

    // What the voices of a channel (1..16; others read channel 1's neighbour
    // at rest) follow over the segment.
    const Segment& segmentOf (int channel) const noexcept;

    // Every value at rest, for voices that follow no channel.
    static const Segment& atRest() noexcept;

    static constexpr float restingValue (Value value) noexcept
    {
        return value == volume || value == expression ? 1.0f : 0.0f;
    }

private:
    struct Glide
    {
        float value = 0.0f;
        float target = 0.0f;
        float step = 0.0f;     // per frame
        int framesLeft = 0;
    };

    std::array<std::array<Glide, numValues>, 17> glides {};   // 1..16; 0 stays at rest
    std::array<Segment, 17> segments {};
    int gliding = 0;   // glides with frames left
    int segmentFrames = 0;
    int glideFrames = 240;

    void glideTo (Glide& glide, float target) noexcept;
};
