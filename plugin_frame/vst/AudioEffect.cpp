/*
 * Wraps a plug-in instance in the host-facing AEffect record. The constructor fills the record
 * with free entry functions and a pointer back to the instance. Each entry function recovers the
 * instance through fromRecord and forwards the call inside guarded, so no exception reaches the
 * host. The dispatcher turns opcodes into virtual calls that subclasses override, checking
 * pointers and ranges first. callHost goes the other way, through the callback given at
 * construction. The base audio and parameter calls do nothing, so a subclass overrides only what
 * it serves.
 */
#include "AudioEffect.h"

namespace tavrel::vst
{

namespace
{
    // A size or count from the host that does not fit counts as none.
    int32_t toInt32 (intptr_t value) noexcept
    {
        // For example -1 and 2147483648 both become 0, so setBlockSize and setChunk never see a
        // negative or wrapped size.
        return value >= 0 && value <= INT32_MAX ? (int32_t) value : 0;
    }

    // No exception leaves the plug-in through an entry point: a host that
    // met one would end. A call that fails (out of memory, say) has done
    // nothing the host can see and answers as a request the plug-in does not
    // serve: 0, or for the audio calls nothing written.
    template <typename Result, typename Call>
    Result guarded (Result nothingDone, Call&& call) noexcept
    {
        try
        {
            return call();
        }
        catch (...)
        {
            return nothingDone;
        }
    }

    // The overload for calls with no result, used by the audio and setParameter entries, swallows
    // the exception and leaves nothing to return.
    template <typename Call>
    void guarded (Call&& call) noexcept
    {
        try
        {
            call();
        }
        catch (...)
        {
        }
    }

    // Each entry does nothing and answers 0 when the record is null or its object pointer has been
    // cleared.
    intptr_t TAVREL_VST_CALL dispatchEntry (AEffect* record, int32_t opcode, int32_t index,
                                            intptr_t value, void* ptr, float opt)
    {
        auto* effect = AudioEffect::fromRecord (record);
        if (effect == nullptr)
            return 0;
        return guarded<intptr_t> (0, [&] { return effect->dispatcher (opcode, index, value, ptr, opt); });
    }

    void TAVREL_VST_CALL processEntry (AEffect* record, float** inputs, float** outputs, int32_t frames)
    {
        if (auto* effect = AudioEffect::fromRecord (record))
            guarded ([&] { effect->process (inputs, outputs, frames); });
    }

    void TAVREL_VST_CALL processReplacingEntry (AEffect* record, float** inputs, float** outputs, int32_t frames)
    {
        if (auto* effect = AudioEffect::fromRecord (record))
            guarded ([&] { effect->processReplacing (inputs, outputs, frames); });
    }

    void TAVREL_VST_CALL processDoubleReplacingEntry (AEffect* record, double** inputs, double** outputs, int32_t frames)
    {
        if (auto* effect = AudioEffect::fromRecord (record))
            guarded ([&] { effect->processDoubleReplacing (inputs, outputs, frames); });
    }

    void TAVREL_VST_CALL setParameterEntry (AEffect* record, int32_t index, float value)
    {
        if (auto* effect = AudioEffect::fromRecord (record))
            guarded ([&] { effect->setParameter (index, value); });
    }

    float TAVREL_VST_CALL getParameterEntry (AEffect* record, int32_t index)
    {
        auto* effect = AudioEffect::fromRecord (record);
        if (effect == nullptr)
            return 0.0f;
        return guarded (0.0f, [&] { return effect->getParameter (index); });
    }
}

// The record is a member of the instance, and the host reaches the instance only through the
// entries set here. numPrograms also bounds effSetProgram in dispatcher.
AudioEffect::AudioEffect (HostCallback hostCallback, int32_t numPrograms, int32_t numParams)
    : host (hostCallback)
{
    effect.magic = effectMagic;
    effect.dispatcher = dispatchEntry;
    effect.process = processEntry;
    effect.setParameter = setParameterEntry;
    effect.getParameter = getParameterEntry;
    effect.processReplacing = processReplacingEntry;
    effect.processDoubleReplacing = processDoubleReplacingEntry;
    effect.numPrograms = numPrograms;
    effect.numParams = numParams;
    effect.ioRatio = 1.0f;
    effect.version = 1;
    // fromRecord reads this pointer back; once the destructor clears it, every entry answers as if
    // nothing were done.
    effect.object = this;
}

AudioEffect::~AudioEffect()
{
    // A host that calls a closed record finds no instance behind it.
    effect.object = nullptr;
}

AudioEffect* AudioEffect::fromRecord (AEffect* record) noexcept
{
    return record != nullptr ? static_cast<AudioEffect*> (record->object) : nullptr;
}

void AudioEffect::process (float**, float**, int32_t) {}
void AudioEffect::processReplacing (float**, float**, int32_t) {}
void AudioEffect::processDoubleReplacing (double**, double**, int32_t) {}
void AudioEffect::setParameter (int32_t, float) {}
float AudioEffect::getParameter (int32_t) { return 0.0f; }

// The text opcodes share ptr as a character buffer and are skipped when it is null; sizes that
// come in value pass through toInt32.
intptr_t AudioEffect::dispatcher (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    auto* text = static_cast<char*> (ptr);

    switch (opcode)
    {
        case effOpen:             open(); return 0;
        // The instance deletes itself here, so nothing after close() may touch its members; the
        // reply 1 needs none of them.
        case effClose:            close(); delete this; return 1;
        // A program outside 0 to numPrograms - 1, say 5 with 1 program, is ignored rather than
        // passed on.
        case effSetProgram:       if (value >= 0 && value < effect.numPrograms) setProgram ((int32_t) value); return 0;
        case effGetProgram:       return getProgram();
        case effSetProgramName:   if (text != nullptr) setProgramName (text); return 0;
        case effGetProgramName:   if (text != nullptr) getProgramName (text); return 0;
        case effGetParamLabel:    if (text != nullptr) getParameterLabel (index, text); return 0;
        case effGetParamDisplay:  if (text != nullptr) getParameterDisplay (index, text); return 0;
        case effGetParamName:     if (text != nullptr) getParameterName (index, text); return 0;
        case effSetSampleRate:    setSampleRate (opt); return 0;
        case effSetBlockSize:     setBlockSize (toInt32 (value)); return 0;
        // Any nonzero value resumes, not only 1.
        case effMainsChanged:     if (value != 0) resume(); else suspend(); return 0;
        case effEditGetRect:      return ptr != nullptr ? editGetRect (static_cast<ERect**> (ptr)) : 0;
        case effEditOpen:         return editOpen (ptr);
        case effEditClose:        editClose(); return 0;
        case effEditIdle:         editIdle(); return 0;
        case effIdentify:         return identifyReply;
        case effGetChunk:         return ptr != nullptr ? getChunk (static_cast<void**> (ptr)) : 0;
        case effSetChunk:         setChunk (ptr, toInt32 (value)); return 0;
        default:                  return 0;
    }
}

// Without a host callback every request answers 0, the same as a host that does not serve it.
intptr_t AudioEffect::callHost (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    return host != nullptr ? host (const_cast<AEffect*> (&effect), opcode, index, value, ptr, opt) : 0;
}

void copyText (char* destination, const char* text, int maxCharacters) noexcept
{
    int length = 0;

    if (text != nullptr)
        for (; length < maxCharacters && text[length] != 0; ++length)
            destination[length] = (unsigned char) text[length] < 128 ? text[length] : '?';

    destination[length] = 0;
}

} // namespace tavrel::vst
