// The VST3 module's entry point: a thin factory of our own around the
// framework's. Everything is forwarded to the framework's objects, with four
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
// - the host's component handler is wrapped, so that nothing calls back into the
//   host while one of the host's calls into the plug-in is running. The
//   framework calls restartComponent, performEdit and the like from inside
//   setParamNormalized, setComponentState and setState; a host that holds its
//   own lock around those calls (Ardour does) and takes it again in the
//   callback deadlocks on itself. Such callbacks are delivered from the
//   plug-in's message loop once no host call is running.
// - the editor's view is wrapped, so that a host window dragged by one edge
//   resizes the editor. The framework's size check keeps a fixed shape by the
//   side that is already too short, so dragging one edge outwards came back at
//   the old size and nothing happened.

#include "FrameworkVersion.h"
#include "Vst3StateCheck.h"

#include <juce_events/juce_events.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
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
// Reference counting and interface lookup for every object this file makes.
// An object answers exactly the interfaces its table lists (an entry without an
// object is not offered) and nothing else, so a host comparing interface
// pointers always sees one object.
struct InterfaceEntry
{
    const char* iid;
    FUnknown* object;
};

template <typename Interface> InterfaceEntry offer (Interface* object, bool offered = true) noexcept
{
    return { Interface::iid, offered ? object : nullptr };
}

// The object a table offers for iid, or nullptr.
FUnknown* pick (const TUID iid, std::initializer_list<InterfaceEntry> table) noexcept
{
    for (const auto& entry : table)
        if (entry.object != nullptr && sameId (iid, entry.iid))
            return entry.object;
    return nullptr;
}

template <typename Derived, typename... Interfaces> class ComObject : public Interfaces...
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        auto* object = static_cast<Derived*> (this)->interfaceFor (iid);
        *obj = object;
        if (object == nullptr)
            return kNoInterface;
        object->addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete static_cast<Derived*> (this);
        return left;
    }

private:
    std::atomic<uint32> references{1};
};

//==============================================================================
// Host calls into the wrapped objects that are running now, on any thread.
// process() is not counted: it runs all the time and calls nothing back.
std::atomic<int> hostCallsRunning{0};

struct HostCall
{
    HostCall() noexcept { hostCallsRunning.fetch_add (1); }
    ~HostCall() { hostCallsRunning.fetch_sub (1); }
    HostCall (const HostCall&) = delete;
    HostCall& operator= (const HostCall&) = delete;
};

//==============================================================================
// A read-only stream over bytes that outlive it, as the framework reads it.
class ByteStream final : public ComObject<ByteStream, IBStream, ISizeableStream>
{
public:
    ByteStream (const std::uint8_t* bytes, std::size_t count) noexcept : data (bytes), size ((int64)count) {}

    FUnknown* interfaceFor (const TUID iid) noexcept
    {
        return pick (iid, { { FUnknown::iid, static_cast<IBStream*> (this) }, offer<IBStream> (this), offer<ISizeableStream> (this) });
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
    friend class ComObject<ByteStream, IBStream, ISizeableStream>;
    ~ByteStream() = default;

    const std::uint8_t* data;
    const int64 size;
    int64 position = 0;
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
// The host's component handler as the framework's controller sees it. A call
// made while any host call into the plug-in is running, or while earlier ones
// still wait, is queued and delivered from the message loop, in order, once no
// host call runs; any other call goes straight to the host. Deferred calls
// report success, as the host's would.
class DeferringHandler final
    : public ComObject<DeferringHandler, Vst::IComponentHandler, Vst::IComponentHandler2>
{
public:
    // Takes over the reference held on host.
    explicit DeferringHandler (Vst::IComponentHandler* host) noexcept
        : handler (host), handler2 (queryFrom<Vst::IComponentHandler2> (host))
    {
    }

    FUnknown* interfaceFor (const TUID iid) noexcept
    {
        return pick (iid, { { FUnknown::iid, static_cast<Vst::IComponentHandler*> (this) },
                 offer<Vst::IComponentHandler> (this),
                 offer<Vst::IComponentHandler2> (this, handler2 != nullptr) });
    }

    // The controller lets go of the host: nothing queued is delivered any more.
    void detach()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pending.clear();
        releaseIfSet (handler2);
        releaseIfSet (handler);
    }

    // IComponentHandler
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return call ({ Kind::beginEdit, id }); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        return call ({ Kind::performEdit, id, value });
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return call ({ Kind::endEdit, id }); }
    tresult PLUGIN_API restartComponent (int32 flags) override { return call ({ Kind::restart, 0, 0.0, flags }); }

    // IComponentHandler2
    tresult PLUGIN_API setDirty (TBool state) override { return call ({ Kind::setDirty, 0, 0.0, state }); }
    tresult PLUGIN_API requestOpenEditor (FIDString name) override
    {
        // Only the default view exists; its name is not kept past the call.
        return name == nullptr || std::strcmp (name, Vst::ViewType::kEditor) == 0 ? call ({ Kind::openEditor })
                                                                                  : kInvalidArgument;
    }
    tresult PLUGIN_API startGroupEdit() override { return call ({ Kind::startGroupEdit }); }
    tresult PLUGIN_API finishGroupEdit() override { return call ({ Kind::finishGroupEdit }); }

private:
    friend class ComObject<DeferringHandler, Vst::IComponentHandler, Vst::IComponentHandler2>;
    ~DeferringHandler() { detach(); }

    enum class Kind
    {
        beginEdit,
        performEdit,
        endEdit,
        restart,
        setDirty,
        openEditor,
        startGroupEdit,
        finishGroupEdit
    };

    struct Call
    {
        Kind kind;
        Vst::ParamID id = 0;
        Vst::ParamValue value = 0.0;
        int32 flags = 0;
    };

    tresult call (const Call& c)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (handler == nullptr)
                return kResultFalse;
            if (hostCallsRunning.load() > 0 || ! pending.empty() || delivering)
            {
                pending.push_back (c);
                scheduleDelivery (lock);
                return kResultOk;
            }
        }
        return forward (c);
    }

    tresult forward (const Call& c)
    {
        Vst::IComponentHandler* host = nullptr;
        Vst::IComponentHandler2* host2 = nullptr;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            host = handler;
            host2 = handler2;
            if (host != nullptr)
                host->addRef();
            if (host2 != nullptr)
                host2->addRef();
        }
        if (host == nullptr)
            return kResultFalse;

        tresult result = kNotImplemented;
        switch (c.kind)
        {
            case Kind::beginEdit: result = host->beginEdit (c.id); break;
            case Kind::performEdit: result = host->performEdit (c.id, c.value); break;
            case Kind::endEdit: result = host->endEdit (c.id); break;
            case Kind::restart: result = host->restartComponent (c.flags); break;
            case Kind::setDirty: result = host2 != nullptr ? host2->setDirty ((TBool)c.flags) : kNotImplemented; break;
            case Kind::openEditor: result = host2 != nullptr ? host2->requestOpenEditor (Vst::ViewType::kEditor) : kNotImplemented; break;
            case Kind::startGroupEdit: result = host2 != nullptr ? host2->startGroupEdit() : kNotImplemented; break;
            case Kind::finishGroupEdit: result = host2 != nullptr ? host2->finishGroupEdit() : kNotImplemented; break;
        }
        releaseIfSet (host2);
        releaseIfSet (host);
        return result;
    }

    // A reference on this for a delivery that waits in the message queue; let go
    // of however the message ends (run, or dropped with the queue at shutdown).
    class Held
    {
    public:
        explicit Held (DeferringHandler& h) noexcept : target (&h) { target->addRef(); }
        Held (const Held& other) noexcept : target (other.target) { target->addRef(); }
        Held& operator= (const Held&) = delete;
        ~Held() { target->release(); }
        DeferringHandler* operator->() const noexcept { return target; }

    private:
        DeferringHandler* target;
    };

    // At most one delivery waits at a time.
    void scheduleDelivery (const std::lock_guard<std::mutex>&)
    {
        if (deliveryScheduled)
            return;
        deliveryScheduled = true;
        if (! juce::MessageManager::callAsync ([held = Held (*this)] { held->deliver(); }))
        {
            // No message loop (the plug-in is being torn down): nothing can be delivered.
            deliveryScheduled = false;
            pending.clear();
        }
    }

    // Message thread. While a host call runs, tries again shortly, so that the
    // message loop does not spin; the host's lock is then held, and a callback
    // now would wait for it.
    void deliver()
    {
        if (hostCallsRunning.load() > 0)
        {
            juce::Timer::callAfterDelay (1, [held = Held (*this)] { held->deliver(); });
            return;
        }

        std::vector<Call> calls;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            calls.swap (pending);
            deliveryScheduled = false;
            delivering = true;
        }
        for (const auto& c : calls)
            forward (c);

        const std::lock_guard<std::mutex> lock (mutex);
        delivering = false;
        // Calls queued while these were delivered (the host called in from a callback).
        if (! pending.empty() && handler != nullptr)
            scheduleDelivery (lock);
    }

    std::mutex mutex;
    Vst::IComponentHandler* handler;
    Vst::IComponentHandler2* handler2;
    std::vector<Call> pending;
    bool deliveryScheduled = false, delivering = false;
};

//==============================================================================
// Interfaces both wrappers forward unchanged to the framework's object. Each holds
// its own reference on it, released with the wrapper.
class ForwardedUnitInfo : public Vst::IUnitInfo
{
public:
    int32 PLUGIN_API getUnitCount() override
    {
        const HostCall call;
        return units->getUnitCount();
    }
    tresult PLUGIN_API getUnitInfo (int32 unitIndex, Vst::UnitInfo& info) override
    {
        const HostCall call;
        return units->getUnitInfo (unitIndex, info);
    }
    int32 PLUGIN_API getProgramListCount() override
    {
        const HostCall call;
        return units->getProgramListCount();
    }
    tresult PLUGIN_API getProgramListInfo (int32 listIndex, Vst::ProgramListInfo& info) override
    {
        const HostCall call;
        return units->getProgramListInfo (listIndex, info);
    }
    tresult PLUGIN_API getProgramName (Vst::ProgramListID listId, int32 programIndex, Vst::String128 name) override
    {
        const HostCall call;
        return units->getProgramName (listId, programIndex, name);
    }
    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID listId, int32 programIndex, Vst::CString attributeId,
                                       Vst::String128 attributeValue) override
    {
        const HostCall call;
        return units->getProgramInfo (listId, programIndex, attributeId, attributeValue);
    }
    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID listId, int32 programIndex) override
    {
        const HostCall call;
        return units->hasProgramPitchNames (listId, programIndex);
    }
    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID listId, int32 programIndex, int16 midiPitch, Vst::String128 name) override
    {
        const HostCall call;
        return units->getProgramPitchName (listId, programIndex, midiPitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override
    {
        const HostCall call;
        return units->getSelectedUnit();
    }
    tresult PLUGIN_API selectUnit (Vst::UnitID unitId) override
    {
        const HostCall call;
        return units->selectUnit (unitId);
    }
    tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 busIndex, int32 channel,
                                     Vst::UnitID& unitId) override
    {
        const HostCall call;
        return units->getUnitByBus (type, dir, busIndex, channel, unitId);
    }
    tresult PLUGIN_API setUnitProgramData (int32 listOrUnitId, int32 programIndex, IBStream* data) override
    {
        const HostCall call;
        return units->setUnitProgramData (listOrUnitId, programIndex, data);
    }

protected:
    ~ForwardedUnitInfo() { releaseIfSet (units); }

    Vst::IUnitInfo* units = nullptr;
};

// Lets one wrapper find the framework's object behind the other, when a host
// connects the two wrappers to each other directly: the framework's component
// and controller then find each other as they would without the wrappers.
class IWrappedConnection : public FUnknown
{
public:
    virtual Vst::IConnectionPoint* PLUGIN_API wrappedConnection() = 0;
    static const FUID iid;
};
const FUID IWrappedConnection::iid (0x6f72766e, 0x65a14c2b, 0x9d3e5b47, 0x0c1e8a52);

class ForwardedConnectionPoint : public Vst::IConnectionPoint, public IWrappedConnection
{
public:
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override
    {
        const HostCall call;
        return connection->connect (unwrapped (other));
    }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override
    {
        const HostCall call;
        return connection->disconnect (unwrapped (other));
    }
    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        const HostCall call;
        return connection->notify (message);
    }

    Vst::IConnectionPoint* PLUGIN_API wrappedConnection() override { return connection; }

protected:
    ~ForwardedConnectionPoint() { releaseIfSet (connection); }

    // The framework's own connection point where other is one of these wrappers.
    static Vst::IConnectionPoint* unwrapped (Vst::IConnectionPoint* other)
    {
        auto* wrapper = queryFrom<IWrappedConnection> (other);
        if (wrapper == nullptr)
            return other;
        auto* inner = wrapper->wrappedConnection();
        wrapper->release();
        return inner != nullptr ? inner : other;
    }

    Vst::IConnectionPoint* connection = nullptr;
};

//==============================================================================
// The host's output parameter changes for one block, without the parameters the
// host itself changed in that block. The framework reports at the next block the
// values the plug-in changed off its message thread (a program the host chose,
// a state the host restored) as they were then; a value the host set in between
// came back as the old one, and the host's control jumped back to it (Ardour,
// a value set within a block of a preset). Lives on the audio thread, allocates
// nothing.
class HostChangesFirst final : public Vst::IParameterChanges
{
public:
    // The changes the framework reports go to output, except for what input holds.
    void use (Vst::IParameterChanges* output, Vst::IParameterChanges* input) noexcept
    {
        host = output;
        hostInput = input;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = sameId (iid, FUnknown::iid) || sameId (iid, Vst::IParameterChanges::iid) ? this : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }
    // A member of the component, never handed out beyond one process call.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return host->getParameterCount(); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return host->getParameterData (index); }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        if (! hostChanged (id))
            return host->addParameterData (id, index);
        index = 0;
        dropped.id = id;
        return &dropped;
    }

private:
    bool hostChanged (Vst::ParamID id) const
    {
        const auto count = hostInput->getParameterCount();
        for (int32 i = 0; i < count; ++i)
            if (auto* queue = hostInput->getParameterData (i); queue != nullptr && queue->getParameterId() == id)
                return true;
        return false;
    }

    // Takes the points of a parameter the host changed, and keeps none.
    struct DroppedQueue final : public Vst::IParamValueQueue
    {
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (obj == nullptr)
                return kInvalidArgument;
            *obj = sameId (iid, FUnknown::iid) || sameId (iid, Vst::IParamValueQueue::iid) ? this : nullptr;
            return *obj != nullptr ? kResultOk : kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 0; }
        tresult PLUGIN_API getPoint (int32, int32&, Vst::ParamValue&) override { return kResultFalse; }
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32& index) override
        {
            index = 0;
            return kResultOk;
        }

        Vst::ParamID id = 0;
    };

    Vst::IParameterChanges* host = nullptr;
    Vst::IParameterChanges* hostInput = nullptr;
    DroppedQueue dropped;
};

//==============================================================================
// The framework's audio component with the same interfaces, all forwarded,
// setState checked first. Every interface a host can reach from it is this
// object's, so none leads around the check.
class GuardedComponent final : public ComObject<GuardedComponent, Vst::IComponent, Vst::IAudioProcessor, ForwardedUnitInfo,
                                                ForwardedConnectionPoint, Vst::IProcessContextRequirements>
{
public:
    // Takes over the reference held on component.
    explicit GuardedComponent (Vst::IComponent* component) noexcept
        : inner (component), processor (queryFrom<Vst::IAudioProcessor> (component)),
          contextRequirements (queryFrom<Vst::IProcessContextRequirements> (component))
    {
        units = queryFrom<Vst::IUnitInfo> (component);
        connection = queryFrom<Vst::IConnectionPoint> (component);
    }

    FUnknown* interfaceFor (const TUID iid) noexcept
    {
        return pick (iid, { { FUnknown::iid, static_cast<Vst::IComponent*> (this) },
                 { IPluginBase::iid, static_cast<Vst::IComponent*> (this) },
                 offer<Vst::IComponent> (this),
                 offer<Vst::IAudioProcessor> (this, processor != nullptr),
                 offer<Vst::IUnitInfo> (this, units != nullptr),
                 offer<Vst::IConnectionPoint> (this, connection != nullptr),
                 offer<IWrappedConnection> (this, connection != nullptr),
                 offer<Vst::IProcessContextRequirements> (this, contextRequirements != nullptr) });
    }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        const HostCall call;
        return inner->initialize (context);
    }
    tresult PLUGIN_API terminate() override
    {
        const HostCall call;
        return inner->terminate();
    }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID classId) override
    {
        const HostCall call;
        return inner->getControllerClassId (classId);
    }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override
    {
        const HostCall call;
        return inner->setIoMode (mode);
    }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override
    {
        const HostCall call;
        return inner->getBusCount (type, dir);
    }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        const HostCall call;
        return inner->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo) override
    {
        const HostCall call;
        return inner->getRoutingInfo (inInfo, outInfo);
    }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        const HostCall call;
        return inner->activateBus (type, dir, index, state);
    }
    tresult PLUGIN_API setActive (TBool state) override
    {
        const HostCall call;
        return inner->setActive (state);
    }
    tresult PLUGIN_API getState (IBStream* state) override
    {
        const HostCall call;
        return inner->getState (state);
    }

    tresult PLUGIN_API setState (IBStream* state) override
    {
        const HostCall call;
        if (state == nullptr)
            return kInvalidArgument;

        std::vector<std::uint8_t> bytes;
        if (! readWholeStream (*state, bytes) || ! frameworkCanRead (bytes.data(), bytes.size()))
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
        const HostCall call;
        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        const HostCall call;
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 symbolicSampleSize) override
    {
        const HostCall call;
        return processor->canProcessSampleSize (symbolicSampleSize);
    }
    uint32 PLUGIN_API getLatencySamples() override
    {
        const HostCall call;
        return processor->getLatencySamples();
    }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        const HostCall call;
        return processor->setupProcessing (setup);
    }
    tresult PLUGIN_API setProcessing (TBool state) override
    {
        const HostCall call;
        return processor->setProcessing (state);
    }
    // The audio thread's call: not counted (see HostCall).
    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        auto* output = data.outputParameterChanges;
        auto* input = data.inputParameterChanges;
        if (output == nullptr || input == nullptr || input->getParameterCount() <= 0)
            return processor->process (data);

        outputChanges.use (output, input);
        data.outputParameterChanges = &outputChanges;
        const auto result = processor->process (data);
        data.outputParameterChanges = output;
        return result;
    }
    uint32 PLUGIN_API getTailSamples() override
    {
        const HostCall call;
        return processor->getTailSamples();
    }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override
    {
        const HostCall call;
        return contextRequirements->getProcessContextRequirements();
    }

private:
    friend class ComObject<GuardedComponent, Vst::IComponent, Vst::IAudioProcessor, ForwardedUnitInfo,
                           ForwardedConnectionPoint, Vst::IProcessContextRequirements>;
    ~GuardedComponent()
    {
        releaseIfSet (contextRequirements);
        releaseIfSet (processor);
        releaseIfSet (inner);
    }

    Vst::IComponent* inner;
    Vst::IAudioProcessor* processor;
    Vst::IProcessContextRequirements* contextRequirements;
    HostChangesFirst outputChanges;
};

//==============================================================================
// The host's frame as the framework's view sees it: the framework asks it to
// resize with its own view, and hosts accept only the view they were given (ours).
class GuardedFrame final : public ComObject<GuardedFrame, IPlugFrame>
{
public:
    // Holds a reference on host; outer and inner are the views on either side.
    GuardedFrame (IPlugFrame* host, IPlugView* outer, IPlugView* inner) noexcept : host (host), outer (outer), inner (inner)
    {
        host->addRef();
    }

    FUnknown* interfaceFor (const TUID iid) noexcept
    {
        return pick (iid, { { FUnknown::iid, static_cast<IPlugFrame*> (this) }, offer<IPlugFrame> (this) });
    }

    // Anything else the framework asks the frame for (on Linux the host's run
    // loop, which it keeps by its address) is the host's own object.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj != nullptr && interfaceFor (iid) == nullptr)
            return host->queryInterface (iid, obj);
        return ComObject::queryInterface (iid, obj);
    }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        return host->resizeView (view == inner ? outer : view, newSize);
    }

private:
    friend class ComObject<GuardedFrame, IPlugFrame>;
    ~GuardedFrame() { releaseIfSet (host); }

    IPlugFrame* host;
    IPlugView* outer;
    IPlugView* inner;
};

// The editor's view. A host checks each size its window is dragged to with
// checkSizeConstraint, and the framework's check keeps the editor's fixed shape
// by the side that is already too short: a window dragged wider by one edge came
// back at its old size. Here a size that changes one side only keeps that side
// and takes the other from the view's present shape before the framework's
// check, which then holds it (within the limits); a size that changes both goes
// to the framework's check as it is, which fits the shape inside it.
class GuardedView final : public ComObject<GuardedView, IPlugView, IPlugViewContentScaleSupport>
{
public:
    // Takes over the reference held on view.
    explicit GuardedView (IPlugView* view) noexcept : inner (view), scaling (queryFrom<IPlugViewContentScaleSupport> (view)) {}

    FUnknown* interfaceFor (const TUID iid) noexcept
    {
        return pick (iid, { { FUnknown::iid, static_cast<IPlugView*> (this) },
                 offer<IPlugView> (this),
                 offer<IPlugViewContentScaleSupport> (this, scaling != nullptr) });
    }

    // IPlugView
    tresult PLUGIN_API isPlatformTypeSupported (FIDString type) override
    {
        const HostCall call;
        return inner->isPlatformTypeSupported (type);
    }
    tresult PLUGIN_API attached (void* parent, FIDString type) override
    {
        const HostCall call;
        return inner->attached (parent, type);
    }
    tresult PLUGIN_API removed() override
    {
        const HostCall call;
        return inner->removed();
    }
    tresult PLUGIN_API onWheel (float distance) override
    {
        const HostCall call;
        return inner->onWheel (distance);
    }
    tresult PLUGIN_API onKeyDown (char16 key, int16 keyCode, int16 modifiers) override
    {
        const HostCall call;
        return inner->onKeyDown (key, keyCode, modifiers);
    }
    tresult PLUGIN_API onKeyUp (char16 key, int16 keyCode, int16 modifiers) override
    {
        const HostCall call;
        return inner->onKeyUp (key, keyCode, modifiers);
    }
    tresult PLUGIN_API getSize (ViewRect* size) override
    {
        const HostCall call;
        return inner->getSize (size);
    }
    tresult PLUGIN_API onSize (ViewRect* newSize) override
    {
        const HostCall call;
        return inner->onSize (newSize);
    }
    tresult PLUGIN_API onFocus (TBool state) override
    {
        const HostCall call;
        return inner->onFocus (state);
    }
    tresult PLUGIN_API setFrame (IPlugFrame* hostFrame) override
    {
        const HostCall call;
        auto* next = hostFrame != nullptr ? new GuardedFrame (hostFrame, this, inner) : nullptr;
        const auto result = inner->setFrame (next);
        releaseIfSet (frame); // after the view has let go of it
        frame = next;
        return result;
    }
    tresult PLUGIN_API canResize() override
    {
        const HostCall call;
        return inner->canResize();
    }
    tresult PLUGIN_API checkSizeConstraint (ViewRect* rect) override
    {
        const HostCall call;
        ViewRect now;
        if (rect != nullptr && inner->getSize (&now) == kResultTrue)
        {
            const auto width = rect->getWidth(), height = rect->getHeight();
            const auto nowWidth = now.getWidth(), nowHeight = now.getHeight();
            if (width > 0 && height > 0 && nowWidth > 0 && nowHeight > 0)
            {
                if (width != nowWidth && height == nowHeight)
                    rect->bottom = rect->top + (int32) std::lround ((double) width * nowHeight / nowWidth);
                else if (height != nowHeight && width == nowWidth)
                    rect->right = rect->left + (int32) std::lround ((double) height * nowWidth / nowHeight);
            }
        }
        return inner->checkSizeConstraint (rect);
    }

    // IPlugViewContentScaleSupport
    tresult PLUGIN_API setContentScaleFactor (ScaleFactor factor) override
    {
        const HostCall call;
        return scaling->setContentScaleFactor (factor);
    }

private:
    friend class ComObject<GuardedView, IPlugView, IPlugViewContentScaleSupport>;
    ~GuardedView()
    {
        releaseIfSet (scaling);
        releaseIfSet (inner);
        releaseIfSet (frame);
    }

    IPlugView* inner;
    IPlugViewContentScaleSupport* scaling;
    GuardedFrame* frame = nullptr;
};

//==============================================================================
// The framework's edit controller with the same interfaces, all forwarded, the
// host's component handler wrapped (DeferringHandler).
// A program the host selects through the program-change parameter is
// followed by the controller taking every value from the processor again and
// asking the host to re-read them (kParamValuesChanged), which is what the
// framework's controller does when the component's state has been restored;
// it reads nothing from the stream it is given for that. The request reaches
// the host after its call has returned.
class GuardedController final : public ComObject<GuardedController, Vst::IEditController, Vst::IEditController2,
                                                 ForwardedConnectionPoint, Vst::IMidiMapping, ForwardedUnitInfo,
                                                 Vst::ChannelContext::IInfoListener>
{
public:
    // Takes over the reference held on controller.
    explicit GuardedController (Vst::IEditController* controller) noexcept
        : inner (controller), inner2 (queryFrom<Vst::IEditController2> (controller)),
          midiMapping (queryFrom<Vst::IMidiMapping> (controller)),
          channelContext (queryFrom<Vst::ChannelContext::IInfoListener> (controller))
    {
        units = queryFrom<Vst::IUnitInfo> (controller);
        connection = queryFrom<Vst::IConnectionPoint> (controller);
    }

    FUnknown* interfaceFor (const TUID iid) noexcept
    {
        return pick (iid, { { FUnknown::iid, static_cast<Vst::IEditController*> (this) },
                 { IPluginBase::iid, static_cast<Vst::IEditController*> (this) },
                 offer<Vst::IEditController> (this),
                 offer<Vst::IEditController2> (this, inner2 != nullptr),
                 offer<Vst::IConnectionPoint> (this, connection != nullptr),
                 offer<IWrappedConnection> (this, connection != nullptr),
                 offer<Vst::IMidiMapping> (this, midiMapping != nullptr),
                 offer<Vst::IUnitInfo> (this, units != nullptr),
                 offer<Vst::ChannelContext::IInfoListener> (this, channelContext != nullptr) });
    }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        const HostCall call;
        return inner->initialize (context);
    }
    tresult PLUGIN_API terminate() override
    {
        const HostCall call;
        const auto result = inner->terminate();
        replaceHandler (nullptr);
        return result;
    }

    // IEditController
    tresult PLUGIN_API setComponentState (IBStream* state) override
    {
        const HostCall call;
        return inner->setComponentState (state);
    }
    tresult PLUGIN_API setState (IBStream* state) override
    {
        const HostCall call;
        return inner->setState (state);
    }
    tresult PLUGIN_API getState (IBStream* state) override
    {
        const HostCall call;
        return inner->getState (state);
    }
    int32 PLUGIN_API getParameterCount() override
    {
        const HostCall call;
        return inner->getParameterCount();
    }
    tresult PLUGIN_API getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info) override
    {
        const HostCall call;
        return inner->getParameterInfo (paramIndex, info);
    }
    tresult PLUGIN_API getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized, Vst::String128 string) override
    {
        const HostCall call;
        return inner->getParamStringByValue (id, valueNormalized, string);
    }
    tresult PLUGIN_API getParamValueByString (Vst::ParamID id, Vst::TChar* string, Vst::ParamValue& valueNormalized) override
    {
        const HostCall call;
        return inner->getParamValueByString (id, string, valueNormalized);
    }
    Vst::ParamValue PLUGIN_API normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue valueNormalized) override
    {
        const HostCall call;
        return inner->normalizedParamToPlain (id, valueNormalized);
    }
    Vst::ParamValue PLUGIN_API plainParamToNormalized (Vst::ParamID id, Vst::ParamValue plainValue) override
    {
        const HostCall call;
        return inner->plainParamToNormalized (id, plainValue);
    }
    Vst::ParamValue PLUGIN_API getParamNormalized (Vst::ParamID id) override
    {
        const HostCall call;
        return inner->getParamNormalized (id);
    }
    tresult PLUGIN_API setComponentHandler (Vst::IComponentHandler* handler) override
    {
        const HostCall call;
        auto* wrapped = handler != nullptr ? new DeferringHandler (handler) : nullptr;
        if (handler != nullptr)
            handler->addRef(); // the wrapper's own reference
        const auto result = inner->setComponentHandler (wrapped);
        replaceHandler (wrapped);
        return result;
    }
    IPlugView* PLUGIN_API createView (FIDString name) override
    {
        const HostCall call;
        auto* view = inner->createView (name);
        return view != nullptr ? new GuardedView (view) : nullptr;
    }

    tresult PLUGIN_API setParamNormalized (Vst::ParamID id, Vst::ParamValue value) override
    {
        const HostCall call;
        if (! isProgramChange (id) || inner->getParamNormalized (id) == value)
            return inner->setParamNormalized (id, value);

        const auto result = inner->setParamNormalized (id, value);
        auto* nothing = new ByteStream (nullptr, 0);
        inner->setComponentState (nothing);
        nothing->release();
        return result;
    }

    // IEditController2
    tresult PLUGIN_API setKnobMode (Vst::KnobMode mode) override
    {
        const HostCall call;
        return inner2->setKnobMode (mode);
    }
    tresult PLUGIN_API openHelp (TBool onlyCheck) override
    {
        const HostCall call;
        return inner2->openHelp (onlyCheck);
    }
    tresult PLUGIN_API openAboutBox (TBool onlyCheck) override
    {
        const HostCall call;
        return inner2->openAboutBox (onlyCheck);
    }

    // IMidiMapping
    tresult PLUGIN_API getMidiControllerAssignment (int32 busIndex, int16 channel, Vst::CtrlNumber midiControllerNumber,
                                                    Vst::ParamID& id) override
    {
        const HostCall call;
        return midiMapping->getMidiControllerAssignment (busIndex, channel, midiControllerNumber, id);
    }

    // ChannelContext::IInfoListener
    tresult PLUGIN_API setChannelContextInfos (Vst::IAttributeList* list) override
    {
        const HostCall call;
        return channelContext->setChannelContextInfos (list);
    }

private:
    friend class ComObject<GuardedController, Vst::IEditController, Vst::IEditController2, ForwardedConnectionPoint,
                           Vst::IMidiMapping, ForwardedUnitInfo, Vst::ChannelContext::IInfoListener>;
    ~GuardedController()
    {
        replaceHandler (nullptr);
        releaseIfSet (channelContext);
        releaseIfSet (midiMapping);
        releaseIfSet (inner2);
        releaseIfSet (inner);
    }

    // Takes over the reference held on next; the one replaced delivers nothing more.
    void replaceHandler (DeferringHandler* next)
    {
        auto* previous = handler;
        handler = next;
        if (previous != nullptr)
        {
            previous->detach();
            previous->release();
        }
    }

    // The parameters are known once the controller is connected to its component;
    // looked up once, since hosts call setParamNormalized for every change they make.
    bool isProgramChange (Vst::ParamID id)
    {
        if (! parametersKnown)
        {
            const auto count = inner->getParameterCount();
            if (count <= 0)
                return false;
            parametersKnown = true;
            for (int32 i = 0; i < count && ! haveProgramParameter; ++i)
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
    DeferringHandler* handler = nullptr;
    Vst::ParamID programParameter = 0;
    bool parametersKnown = false, haveProgramParameter = false;
};

//==============================================================================
// The framework's factory with the audio component and the edit controller
// wrapped. Class indices are checked here: the framework's factory looks them
// up without a range check.
class GuardedFactory final : public ComObject<GuardedFactory, IPluginFactory3>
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

    FUnknown* interfaceFor (const TUID iid) noexcept
    {
        return pick (iid, { { FUnknown::iid, static_cast<IPluginFactory*> (this) },
                 { IPluginFactory::iid, static_cast<IPluginFactory*> (this) },
                 { IPluginFactory2::iid, inner2 != nullptr ? static_cast<IPluginFactory2*> (this) : nullptr },
                 offer<IPluginFactory3> (this, inner3 != nullptr) });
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
    friend class ComObject<GuardedFactory, IPluginFactory3>;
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
