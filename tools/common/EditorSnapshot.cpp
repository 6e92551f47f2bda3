#include "EditorSnapshot.h"

#include "editor/PluginEditor.h"

juce::Image EditorSnapshot::paint (juce::AudioProcessorEditor& editor, float scale)
{
    // The controls take their parameters' values on the editor's first timer
    // tick; a picture taken at once would show them unset.
    if (auto* ours = dynamic_cast<CorvaneAudioProcessorEditor*> (&editor))
        ours->getUIUpdateTimer().timerCallback();

    return editor.createComponentSnapshot (editor.getLocalBounds(), true, juce::jlimit (1.0f, maxScale, scale));
}

bool EditorSnapshot::write (juce::AudioProcessor& processor, const juce::File& png, juce::String& error, float scale)
{
    // The caller owns an editor the processor creates; it must go before the processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    if (editor == nullptr)
    {
        error = "the processor made no editor";
        return false;
    }

    if (editor->getWidth() <= 0 || editor->getHeight() <= 0)
    {
        error = "the editor has no size";
        return false;
    }

    const auto image = paint (*editor, scale);
    editor.reset();

    juce::TemporaryFile temp (png, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    {
        juce::FileOutputStream out (temp.getFile());
        written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    if (! written || ! temp.overwriteTargetFileWithTemporary())
    {
        error = png.getFullPathName() + ": cannot be written";
        return false;
    }

    return true;
}
