// The VST3 module's entry point: a thin factory of our own around the
// framework's. Everything is forwarded to the framework's objects, with two
// repairs:
// - the audio component is wrapped, so that a state a host restores through
//   IComponent::setState reaches the framework's client only when the client
//   can read it within its bytes (Vst3StateCheck.h says what it would do
//   otherwise). A refused state changes nothing: the plug-in keeps its settings.
// - the edit controller is wrapped, so that after a host selects a program
//   through the program-change parameter the host is told that every value may
//   have changed. The framework's controller drops the notifications the
//   program makes during the host's call when the call does not come on its
//   own message thread (a host without the plug-in's window open, on Linux), so
//   the host's parameter objects kept the old values.

#include "Vst3StateCheck.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

// The framework's factory function, renamed and kept out of the exports by
// FrameworkVst3Prefix.h.
extern "C" Steinberg::IPluginFactory* PLUGIN_API orvaneFrameworkPluginFactory();

namespace orvane::entry
{

namespace
{
using namespace Steinberg;

bool sameId (const void* a, const void* b) noexcept
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

template <typename Interface> Interface* queryFrom (FUnknown* object) noexcept
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

template <typename Interface> void releaseIfSet (Interface*& pointer) noexcept
{
    if (pointer != nullptr)
        pointer->release();
    pointer = nullptr;
}

//==============================================================================
// A read-only stream over bytes that outlive it, as the framework reads it.
class ByteStream final : public IBStream, public ISizeableStream
{
public:
    ByteStream (const std::uint8_t* bytes, std::size_t count) noexcept : data (bytes), size ((int64)count) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameId (iid, FUnknown::iid) || sameId (iid, IBStream::iid))
            *obj = static_cast<IBStream*> (this);
        else if (sameId (iid, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = buffer != nullptr && numBytes > 0 ? (int32)std::min<int64> (numBytes, size - position) : 0;
        if (count > 0)
            std::memcpy (buffer, data + position, (size_t)count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void*, int32, int32* numBytesWritten) override
    {
        if (numBytesWritten != nullptr)
            *numBytesWritten = 0;
        return kResultFalse;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? position : size);
        if (mode != kIBSeekSet && mode != kIBSeekCur && mode != kIBSeekEnd)
            return kInvalidArgument;
        if (pos < -base || pos > size - base)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize (int64& result) override
    {
        result = size;
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }

private:
    ~ByteStream() = default;

    const std::uint8_t* data;
    const int64 size;
    int64 position = 0;
    std::atomic<uint32> references{1};
};

// Reads a host's stream from its start, as the framework does; false when it
// cannot be read or holds more than maxStateBytes (then not all of it is read).
bool readWholeStream (IBStream& stream, std::vector<std::uint8_t>& bytes)
{
    if (stream.seek (0, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;

    constexpr int32 chunk = 1 << 16;
    bytes.clear();
    for (;;)
    {
        const auto used = bytes.size();
        bytes.resize (used + (size_t)chunk);
        int32 got = 0;
        const auto result = stream.read (bytes.data() + used, chunk, &got);
        got = std::max<int32> (0, std::min (got, chunk));
        bytes.resize (used + (size_t)got);
        if (bytes.size() > maxStateBytes)
            return false;
        // Some hosts report the last bytes with a result other than ok.
        if (got == 0 || result != kResultOk)
            return true;
    }
}

//==============================================================================
// Interfaces both wrappers forward unchanged to the framework's object. Each holds
// its own reference on it, released with the wrapper.
class ForwardedUnitInfo : public Vst::IUnitInfo
{
public:
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo (int32 unitIndex, Vst::UnitInfo& info) override { return units->getUnitInfo (unitIndex, info); }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info) override
    {
        return units->getProgramListInfo (listIndex, info);
    }
    tresult PLUGIN_API getProgramName (Vst::ProgramListID listId, int32 programIndex, Vst::String128 name) override
    {
        return units->getProgramName (listId, programIndex, name);
    }
    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID listId, int32 programIndex, Vst::CString attributeId,
                                       Vst::String128 attributeValue) override
    {
        return units->getProgramInfo (listId, programIndex, attributeId, attributeValue);
    }
    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID listId, int32 programIndex) override
    {
        return units->hasProgramPitchNames (listId, programIndex);
    }
    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID listId, int32 programIndex, int16 midiPitch, Vst::String128 name) override
    {
        return units->getProgramPitchName (listId, programIndex, midiPitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit (Vst::UnitID unitId) override { return units->selectUnit (unitId); }
    tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 busIndex, int32 channel,
                                     Vst::UnitID& unitId) override
    {
        return units->getUnitByBus (type, dir, busIndex, channel, unitId);
    }
    tresult PLUGIN_API setUnitProgramData (int32 listOrUnitId, int32 programIndex, IBStream* data) override
    {
        return units->setUnitProgramData (listOrUnitId, programIndex, data);
    }

protected:
    explicit ForwardedUnitInfo (Vst::IUnitInfo* forwardTo) noexcept : units (forwardTo) {}
    ~ForwardedUnitInfo() { releaseIfSet (units); }

    Vst::IUnitInfo* units;
};

class ForwardedConnectionPoint : public Vst::IConnectionPoint
{
public:
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override { return connection->connect (other); }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override { return connection->disconnect (other); }
    tresult PLUGIN_API notify (Vst::IMessage* message) override { return connection->notify (message); }

protected:
    explicit ForwardedConnectionPoint (Vst::IConnectionPoint* forwardTo) noexcept : connection (forwardTo) {}
    ~ForwardedConnectionPoint() { releaseIfSet (connection); }

    Vst::IConnectionPoint* connection;
};

//==============================================================================
// The framework's audio component with the same interfaces, all forwarded,
// setState checked first. Every interface a host can reach from it is this
// object's, so none leads around the check.
class GuardedComponent final : public Vst::IComponent,
                               public Vst::IAudioProcessor,
                               public ForwardedUnitInfo,
                               public ForwardedConnectionPoint,
                               public Vst::IProcessContextRequirements
{
public:
    // Takes over the reference held on component.
    explicit GuardedComponent (Vst::IComponent* component) noexcept
        : ForwardedUnitInfo (queryFrom<Vst::IUnitInfo> (component)),
          ForwardedConnectionPoint (queryFrom<Vst::IConnectionPoint> (component)), inner (component),
          innerIdentity (queryFrom<FUnknown> (component)), processor (queryFrom<Vst::IAudioProcessor> (component)),
          contextRequirements (queryFrom<Vst::IProcessContextRequirements> (component))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;

        if (sameId (iid, FUnknown::iid) || sameId (iid, IPluginBase::iid) || sameId (iid, Vst::IComponent::iid))
            *obj = static_cast<Vst::IComponent*> (this);
        else if (sameId (iid, Vst::IAudioProcessor::iid) && processor != nullptr)
            *obj = static_cast<Vst::IAudioProcessor*> (this);
        else if (sameId (iid, Vst::IUnitInfo::iid) && units != nullptr)
            *obj = static_cast<Vst::IUnitInfo*> (this);
        else if (sameId (iid, Vst::IConnectionPoint::iid) && connection != nullptr)
            *obj = static_cast<Vst::IConnectionPoint*> (this);
        else if (sameId (iid, Vst::IProcessContextRequirements::iid) && contextRequirements != nullptr)
            *obj = static_cast<Vst::IProcessContextRequirements*> (this);

        if (*obj != nullptr)
        {
            addRef();
            return kResultOk;
        }

        // Other interfaces, such as the one the framework's controller asks its
        // peer for, are separate objects of the framework's: passed on. One that
        // belongs to the component itself would lead around the check.
        void* other = nullptr;
        if (inner->queryInterface (iid, &other) != kResultOk || other == nullptr)
            return kNoInterface;

        auto* unknown = static_cast<FUnknown*> (other);
        auto* identity = queryFrom<FUnknown> (unknown);
        const bool ownInterface = identity != nullptr && identity == innerIdentity;
        releaseIfSet (identity);
        if (ownInterface)
        {
            unknown->release();
            return kNoInterface;
        }
        *obj = other;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override { return inner->initialize (context); }
    tresult PLUGIN_API terminate() override { return inner->terminate(); }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID classId) override { return inner->getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return inner->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return inner->getBusCount (type, dir); }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return inner->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        return inner->getRoutingInfo (inInfo, outInfo);
    }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return inner->activateBus (type, dir, index, state);
    }
    tresult PLUGIN_API setActive (TBool state) override { return inner->setActive (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return inner->getState (state); }

    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;

        std::vector<std::uint8_t> bytes;
        if (!readWholeStream (*state, bytes) || !frameworkCanRead (bytes.data(), bytes.size()))
            return kResultFalse;

        auto* copy = new ByteStream (bytes.data(), bytes.size());
        const auto result = inner->setState (copy);
        copy->release();
        return result;
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts) override
    {
        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override
    {
        return processor->canProcessSampleSize (symbolicSampleSize);
    }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override { return processor->setupProcessing (setup); }
    tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
    tresult PLUGIN_API process (Vst::ProcessData& data) override { return processor->process (data); }
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override { return contextRequirements->getProcessContextRequirements(); }

private:
    ~GuardedComponent()
    {
        releaseIfSet (contextRequirements);
        releaseIfSet (processor);
        releaseIfSet (innerIdentity);
        releaseIfSet (inner);
    }

    Vst::IComponent* inner;
    FUnknown* innerIdentity;
    Vst::IAudioProcessor* processor;
    Vst::IProcessContextRequirements* contextRequirements;
    std::atomic<uint32> references{1};
};

//==============================================================================
// The framework's edit controller with the same interfaces, all forwarded.
// A program the host selects through the program-change parameter is
// followed by the controller taking every value from the processor again and
// asking the host to re-read them (kParamValuesChanged), which is what the
// framework's controller does when the component's state has been restored;
// it reads nothing from the stream it is given for that.
class GuardedController final : public Vst::IEditController,
                                public Vst::IEditController2,
                                public ForwardedConnectionPoint,
                                public Vst::IMidiMapping,
                                public ForwardedUnitInfo,
                                public Vst::ChannelContext::IInfoListener
{
public:
    // Takes over the reference held on controller.
    explicit GuardedController (Vst::IEditController* controller) noexcept
        : ForwardedConnectionPoint (queryFrom<Vst::IConnectionPoint> (controller)),
          ForwardedUnitInfo (queryFrom<Vst::IUnitInfo> (controller)), inner (controller),
          inner2 (queryFrom<Vst::IEditController2> (controller)), midiMapping (queryFrom<Vst::IMidiMapping> (controller)),
          channelContext (queryFrom<Vst::ChannelContext::IInfoListener> (controller))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;

        if (sameId (iid, FUnknown::iid) || sameId (iid, IPluginBase::iid) || sameId (iid, Vst::IEditController::iid))
            *obj = static_cast<Vst::IEditController*> (this);
        else if (sameId (iid, Vst::IEditController2::iid) && inner2 != nullptr)
            *obj = static_cast<Vst::IEditController2*> (this);
        else if (sameId (iid, Vst::IConnectionPoint::iid) && connection != nullptr)
            *obj = static_cast<Vst::IConnectionPoint*> (this);
        else if (sameId (iid, Vst::IMidiMapping::iid) && midiMapping != nullptr)
            *obj = static_cast<Vst::IMidiMapping*> (this);
        else if (sameId (iid, Vst::IUnitInfo::iid) && units != nullptr)
            *obj = static_cast<Vst::IUnitInfo*> (this);
        else if (sameId (iid, Vst::ChannelContext::IInfoListener::iid) && channelContext != nullptr)
            *obj = static_cast<Vst::ChannelContext::IInfoListener*> (this);

        if (*obj != nullptr)
        {
            addRef();
            return kResultOk;
        }

        // Anything else (the framework's own link between its component and
        // controller among it) goes to the framework's controller: nothing
        // here needs guarding from it.
        return inner->queryInterface (iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override { return inner->initialize (context); }
    tresult PLUGIN_API terminate() override { return inner->terminate(); }

    // IEditController
    tresult PLUGIN_API setComponentState (IBStream* state) override { return inner->setComponentState (state); }
    tresult PLUGIN_API setState (IBStream* state) override { return inner->setState (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return inner->getState (state); }
    int32 PLUGIN_API getParameterCount() override { return inner->getParameterCount(); }
    tresult PLUGIN_API getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info) override
    {
        return inner->getParameterInfo (paramIndex, info);
    }
    tresult PLUGIN_API getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized, Vst::String128 string) override
    {
        return inner->getParamStringByValue (id, valueNormalized, string);
    }
    tresult PLUGIN_API getParamValueByString (Vst::ParamID id, Vst::TChar* string, Vst::ParamValue& valueNormalized) override
    {
        return inner->getParamValueByString (id, string, valueNormalized);
    }
    Vst::ParamValue PLUGIN_API normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue valueNormalized) override
    {
        return inner->normalizedParamToPlain (id, valueNormalized);
    }
    Vst::ParamValue PLUGIN_API plainParamToNormalized (Vst::ParamID id, Vst::ParamValue plainValue) override
    {
        return inner->plainParamToNormalized (id, plainValue);
    }
    Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID id) override { return inner->getParamNormalized (id); }
    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler* handler) override { return inner->setComponentHandler (handler); }
    IPlugView* PLUGIN_API createView (FIDString name) override { return inner->createView (name); }

    tresult PLUGIN_API setParamNormalized (Vst::ParamID id, Vst::ParamValue value) override
    {
        if (!isProgramChange (id) || inner->getParamNormalized (id) == value)
            return inner->setParamNormalized (id, value);

        const auto result = inner->setParamNormalized (id, value);
        auto* nothing = new ByteStream (nullptr, 0);
        inner->setComponentState (nothing);
        nothing->release();
        return result;
    }

    // IEditController2
    tresult PLUGIN_API setKnobMode (Vst::KnobMode mode) override { return inner2->setKnobMode (mode); }
    tresult PLUGIN_API openHelp (TBool onlyCheck) override { return inner2->openHelp (onlyCheck); }
    tresult PLUGIN_API openAboutBox (TBool onlyCheck) override { return inner2->openAboutBox (onlyCheck); }

    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment (int32 busIndex, int16 channel, Vst::CtrlNumber midiControllerNumber,
                                                    Vst::ParamID& id) override
    {
        return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id);
    }

    // ChannelContext::IInfoListener
    tresult PLUGIN_API setChannelContextInfos (Vst::IAttributeList* list) override { return channelContext->setChannelContextInfos (list); }

private:
    ~GuardedController()
    {
        releaseIfSet (channelContext);
        releaseIfSet (midiMapping);
        releaseIfSet (inner2);
        releaseIfSet (inner);
    }

    // The parameters are known once the controller is connected to its component;
    // looked up once, since hosts call setParamNormalized for every change they make.
    bool isProgramChange (Vst::ParamID id)
    {
        if (!parametersKnown)
        {
            const auto count = inner->getParameterCount();
            if (count <= 0)
                return false;
            parametersKnown = true;
            for (int32 i = 0; i < count && !haveProgramParameter; ++i)
            {
                Vst::ParameterInfo info{};
                if (inner->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
                {
                    programParameter = info.id;
                    haveProgramParameter = true;
                }
            }
        }
        return haveProgramParameter && id == programParameter;
    }

    Vst::IEditController* inner;
    Vst::IEditController2* inner2;
    Vst::IMidiMapping* midiMapping;
    Vst::ChannelContext::IInfoListener* channelContext;
    Vst::ParamID programParameter = 0;
    bool parametersKnown = false, haveProgramParameter = false;
    std::atomic<uint32> references{1};
};

//==============================================================================
// The framework's factory with the audio component and the edit controller
// wrapped. Class indices are checked here: the framework's factory looks them
// up without a range check.
class GuardedFactory final : public IPluginFactory3
{
public:
    explicit GuardedFactory (IPluginFactory* factory) noexcept
        : inner (factory), inner2 (queryFrom<IPluginFactory2> (factory)), inner3 (queryFrom<IPluginFactory3> (factory))
    {
        const auto count = inner->countClasses();
        for (int32 i = 0; i < count; ++i)
        {
            PClassInfo info{};
            if (inner->getClassInfo (i, &info) != kResultOk)
                continue;
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (componentClass, info.cid, sizeof (TUID));
                haveComponentClass = true;
            }
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
            {
                std::memcpy (controllerClass, info.cid, sizeof (TUID));
                haveControllerClass = true;
            }
        }
    }

    static GuardedFactory* instance;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameId (iid, FUnknown::iid) || sameId (iid, IPluginFactory::iid))
            *obj = static_cast<IPluginFactory*> (this);
        else if (sameId (iid, IPluginFactory2::iid) && inner2 != nullptr)
            *obj = static_cast<IPluginFactory2*> (this);
        else if (sameId (iid, IPluginFactory3::iid) && inner3 != nullptr)
            *obj = static_cast<IPluginFactory3*> (this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        return isClassIndex (index) ? inner->getClassInfo (index, info) : kInvalidArgument;
    }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return isClassIndex (index) && inner2 != nullptr ? inner2->getClassInfo2 (index, info) : kInvalidArgument;
    }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return isClassIndex (index) && inner3 != nullptr ? inner3->getClassInfoUnicode (index, info) : kInvalidArgument;
    }
    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext (context) : kNotImplemented;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (cid == nullptr || iid == nullptr || obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;

        TUID wanted;
        std::memcpy (wanted, iid, sizeof (TUID));

        if (haveComponentClass && sameId (cid, componentClass))
            return createGuarded<GuardedComponent, Vst::IComponent> (cid, wanted, obj);
        if (haveControllerClass && sameId (cid, controllerClass))
            return createGuarded<GuardedController, Vst::IEditController> (cid, wanted, obj);
        return inner->createInstance (cid, iid, obj);
    }

private:
    ~GuardedFactory()
    {
        if (instance == this)
            instance = nullptr;
        releaseIfSet (inner3);
        releaseIfSet (inner2);
        releaseIfSet (inner);
    }

    bool isClassIndex (int32 index) { return index >= 0 && index < inner->countClasses(); }

    template <typename Guard, typename Interface> tresult createGuarded (FIDString cid, const TUID iid, void** obj)
    {
        void* created = nullptr;
        if (inner->createInstance (cid, Interface::iid, &created) != kResultOk || created == nullptr)
            return kNoInterface;

        auto* guarded = new Guard (static_cast<Interface*> (created));
        const auto result = guarded->queryInterface (iid, obj);
        guarded->release();
        return result;
    }

    IPluginFactory* inner;
    IPluginFactory2* inner2;
    IPluginFactory3* inner3;
    TUID componentClass{}, controllerClass{};
    bool haveComponentClass = false, haveControllerClass = false;
    std::atomic<uint32> references{1};
};

GuardedFactory* GuardedFactory::instance = nullptr;
} // namespace

} // namespace orvane::entry

// The module's entry point, as the format defines it: one factory for the
// module's lifetime, a reference for each call.
extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    using orvane::entry::GuardedFactory;

    if (GuardedFactory::instance != nullptr)
    {
        GuardedFactory::instance->addRef();
        return GuardedFactory::instance;
    }

    auto* framework = orvaneFrameworkPluginFactory();
    if (framework == nullptr)
        return nullptr;

    GuardedFactory::instance = new GuardedFactory (framework);
    return GuardedFactory::instance;
}
