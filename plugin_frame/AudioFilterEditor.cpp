#include "AudioFilterEditor.h"

#include "AudioFilterBase.h"

namespace tavrel
{

AudioFilterEditor::AudioFilterEditor (AudioFilterBase& owner)
    : ownerProcessor (owner)
{
}

// An editor that goes, for whatever reason (an editor frame that could not be
// made around it, say), is never left behind as the processor's active one.
AudioFilterEditor::~AudioFilterEditor()
{
    ownerProcessor.editorBeingDeleted (this);
}

} // namespace tavrel
