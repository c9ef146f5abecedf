// The interface identifiers of the format are defined in this file, once for the
// program (the format's headers define them where INIT_CLASS_IID is set).
#define INIT_CLASS_IID

#include "StrictHost.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>

namespace orvane::test::strict
{

using namespace Steinberg;

namespace
{
// Compares whole interface or class identifiers byte for byte; both pointers must cover a full
// TUID.
bool sameId (const void* a, const void* b) noexcept
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// Stops at the first zero or after maxLength characters. Any character at or above 0x80 becomes
// '?', so a non-ASCII title reads back with question marks.
std::string toUtf8 (const Vst::TChar* text, std::size_t maxLength)
{
    std::string result;
    for (std::size_t i = 0; i < maxLength && text[i] != 0; ++i)
        result += text[i] < 0x80 ? (char)text[i] : '?'; // the names here are ASCII
    return result;
}

// clang-format off
// Reference counting for the host's own heap objects.
#define ORVANE_STRICT_COUNTED                                                           \
    uint32 PLUGIN_API addRef() override { return ++references; }                        \
    uint32 PLUGIN_API release() override                                                \
    {                                                                                   \
        const auto left = --references;                                                 \
        if (left == 0)                                                                  \
            delete this;                                                                \
        return left;                                                                    \
    }                                                                                   \
    std::atomic<uint32> references{1};

// Host-owned objects handed to the plug-in for the length of one call: not counted.
#define ORVANE_STRICT_HOST_OWNED                                                        \
    uint32 PLUGIN_API addRef() override { return 1; }                                   \
    uint32 PLUGIN_API release() override { return 1; }
// clang-format on

template <typename Interface, typename Object> tresult answer (Object* self, const TUID wanted, void** obj)
{
    // Gives out the object as Interface for either FUnknown or Interface itself, adding a
    // reference the caller must release. Any other id nulls obj and answers kNoInterface.
    if (obj == nullptr)
        return kInvalidArgument;
    if (sameId (wanted, FUnknown::iid) || sameId (wanted, Interface::iid))
    {
        *obj = static_cast<Interface*> (self);
        self->addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

//==============================================================================
class AttributeList final : public Vst::IAttributeList
{
public:
    // An attribute store handed to the plug-in: each id holds one typed entry, and a get succeeds
    // only when the stored kind matches the one asked for.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override { return answer<Vst::IAttributeList> (this, wanted, obj); }
    ORVANE_STRICT_COUNTED

    tresult PLUGIN_API setInt (AttrID id, int64 value) override { return put (id).integer = value, kResultOk; }
    // setInt only writes the value because put's fresh Entry already has the integer kind. A
    // different kind under the same id gives kResultFalse, e.g. setFloat then getInt.
    tresult PLUGIN_API getInt (AttrID id, int64& value) override
    {
        const auto* entry = find (id, Kind::integer);
        if (entry == nullptr)
            return kResultFalse;
        value = entry->integer;
        return kResultOk;
    }
    tresult PLUGIN_API setFloat (AttrID id, double value) override
    {
        auto& entry = put (id);
        entry.kind = Kind::floating;
        entry.floating = value;
        return kResultOk;
    }
    tresult PLUGIN_API getFloat (AttrID id, double& value) override
    {
        const auto* entry = find (id, Kind::floating);
        if (entry == nullptr)
            return kResultFalse;
        value = entry->floating;
        return kResultOk;
    }
    // Null is refused before put is reached, so a failed set leaves any earlier entry under that
    // id untouched.
    tresult PLUGIN_API setString (AttrID id, const Vst::TChar* string) override
    {
        if (string == nullptr)
            return kInvalidArgument;
        auto& entry = put (id);
        entry.kind = Kind::text;
        entry.text.clear();
        for (auto* c = string; *c != 0; ++c)
            entry.text += (char16_t)*c;
        return kResultOk;
    }
    // Truncates to fit the caller's buffer: with sizeInBytes 8 and 2-byte characters, room is 4,
    // so at most 3 characters are copied and the fourth slot gets the terminator.
    tresult PLUGIN_API getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes) override
    {
        const auto* entry = find (id, Kind::text);
        const auto room = sizeInBytes / sizeof (Vst::TChar);
        if (entry == nullptr || string == nullptr || room == 0)
            return kResultFalse;
        const auto count = std::min<std::size_t> (entry->text.size(), room - 1);
        for (std::size_t i = 0; i < count; ++i)
            string[i] = (Vst::TChar)entry->text[i];
        string[count] = 0;
        return kResultOk;
    }
    // Null data is accepted only with size 0, which stores an empty binary entry.
    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override
    {
        if (data == nullptr && sizeInBytes > 0)
            return kInvalidArgument;
        auto& entry = put (id);
        entry.kind = Kind::binary;
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        entry.binary.assign (bytes, bytes + sizeInBytes);
        return kResultOk;
    }
    // The returned pointer points into the entry's vector and stays valid until the id is set
    // again or the list is destroyed.
    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override
    {
        const auto* entry = find (id, Kind::binary);
        if (entry == nullptr)
            return kResultFalse;
        data = entry->binary.data();
        sizeInBytes = (uint32)entry->binary.size();
        return kResultOk;
    }

private:
    // Private, so the object ends only when release brings its count to zero.
    ~AttributeList() = default;

    enum class Kind
    {
        integer,
        floating,
        text,
        binary,
    };
    struct Entry
    {
        Kind kind = Kind::integer;
        int64 integer = 0;
        double floating = 0.0;
        std::u16string text;
        std::vector<std::uint8_t> binary;
    };

    // Replaces any earlier entry under id with a default one. A null id is stored under a key that
    // find can never look up, since find returns null for a null id.
    Entry& put (AttrID id)
    {
        auto& entry = entries[id != nullptr ? id : ""];
        entry = Entry{};
        return entry;
    }
    const Entry* find (AttrID id, Kind kind) const
    {
        if (id == nullptr)
            return nullptr;
        const auto found = entries.find (id);
        return found != entries.end() && found->second.kind == kind ? &found->second : nullptr;
    }

    // Keyed by the id's text, so ids equal in content share one entry whatever their pointers.
    std::map<std::string, Entry> entries;
};

// A message the plug-in gets from the host's createInstance. It owns one attribute list from
// construction and releases it when its own count reaches zero.
class Message final : public Vst::IMessage
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override { return answer<Vst::IMessage> (this, wanted, obj); }
    ORVANE_STRICT_COUNTED

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null id is kept as empty text, so getMessageID never hands back null.
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    // No reference is added; the caller borrows the list for the message's lifetime.
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    ~Message() { attributes->release(); }

    std::string id;
    Vst::IAttributeList* attributes = new AttributeList;
};

// The host's context: its name, and the messages and attribute lists the
// component and controller send each other.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override { return answer<Vst::IHostApplication> (this, wanted, obj); }
    ORVANE_STRICT_COUNTED

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // The fixed ASCII name is copied one character at a time into the caller's 128-character
        // buffer, which it fits well within, and is then terminated.
        const char* ours = "Orvane strict host";
        std::size_t i = 0;
        for (; ours[i] != 0; ++i)
            name[i] = (Vst::TChar)ours[i];
        name[i] = 0;
        return kResultOk;
    }

    // Makes only the two kinds a plug-in asks a host for, IMessage and IAttributeList, each only
    // when the class id and interface id name the same one. Each starts with one reference, owned
    // by the caller; anything else answers kResultFalse with obj null.
    tresult PLUGIN_API createInstance (TUID cid, TUID interfaceId, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameId (cid, Vst::IMessage::iid) && sameId (interfaceId, Vst::IMessage::iid))
            *obj = static_cast<Vst::IMessage*> (new Message);
        else if (sameId (cid, Vst::IAttributeList::iid) && sameId (interfaceId, Vst::IAttributeList::iid))
            *obj = static_cast<Vst::IAttributeList*> (new AttributeList);
        return *obj != nullptr ? kResultOk : kResultFalse;
    }

private:
    ~HostApplication() = default;
};

//==============================================================================
class MemoryStream final : public IBStream, public ISizeableStream
{
public:
    // A growable byte stream for getState and setState, reachable as IBStream or as
    // ISizeableStream.
    MemoryStream() = default;
    explicit MemoryStream (const std::vector<std::uint8_t>& initial) : bytes (initial) {}

    // ISizeableStream is answered here because answer handles one interface besides FUnknown.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (sameId (wanted, ISizeableStream::iid))
        {
            *obj = static_cast<ISizeableStream*> (this);
            addRef();
            return kResultOk;
        }
        return answer<IBStream> (this, wanted, obj);
    }
    ORVANE_STRICT_COUNTED

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Reading at or past the end gives zero bytes and still kResultOk. For example, with 10
        // bytes, position 8 and a request for 4, only 2 are copied.
        const auto available = std::max<int64> (0, (int64)bytes.size() - position);
        const auto count = buffer != nullptr && numBytes > 0 ? (int32)std::min<int64> (numBytes, available) : 0;
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (std::size_t)count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // Writing past the end grows the vector first; resize zero-fills any gap left by an
        // earlier seek beyond the end.
        if (buffer == nullptr || numBytes < 0)
            return kInvalidArgument;
        const auto end = (std::size_t)position + (std::size_t)numBytes;
        if (end > bytes.size())
            bytes.resize (end);
        std::memcpy (bytes.data() + position, buffer, (std::size_t)numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Accepts set, current or end as the base. A target before 0 is refused and keeps the old
        // position; a target past the end is allowed, and a later write fills up to it.
        int64 base = 0;
        if (mode == kIBSeekCur)
            base = position;
        else if (mode == kIBSeekEnd)
            base = (int64)bytes.size();
        else if (mode != kIBSeekSet)
            return kInvalidArgument;
        if (base + pos < 0)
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
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64)bytes.size();
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        if (size < 0)
            return kInvalidArgument;
        bytes.resize ((std::size_t)size);
        return kResultOk;
    }

    // Public so saveState can copy out what getState wrote.
    std::vector<std::uint8_t> bytes;

private:
    ~MemoryStream() = default;

    int64 position = 0;
};

//==============================================================================
// Parameter changes for one block, sized once: the host's audio thread allocates nothing.
class ValueQueue final : public Vst::IParamValueQueue
{
public:
    // Counting is left out because ParameterChanges holds its queues by value and lives only for
    // one process() call.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override { return answer<Vst::IParamValueQueue> (this, wanted, obj); }
    ORVANE_STRICT_HOST_OWNED

    void reset (Vst::ParamID newId) noexcept
    {
        // Reused for a new parameter: the old points are dropped by zeroing the count, not by
        // clearing the array.
        id = newId;
        count = 0;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kResultFalse;
        sampleOffset = points[(std::size_t)index].offset;
        value = points[(std::size_t)index].value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
    {
        // Points stay in time order; one at the same offset replaces the last.
        if (count > 0 && points[(std::size_t)count - 1].offset == sampleOffset)
        {
            points[(std::size_t)count - 1].value = value;
            index = count - 1;
            return kResultOk;
        }
        // Refused when all 16 slots are full or when the offset lies before the last point. With
        // points at 0 and 64, adding 32 fails, adding 64 replaces the last value, and adding 128
        // appends.
        if (count == (int32)points.size() || (count > 0 && points[(std::size_t)count - 1].offset > sampleOffset))
            return kResultFalse;
        points[(std::size_t)count] = {sampleOffset, value};
        index = count++;
        return kResultOk;
    }

private:
    struct Point
    {
        int32 offset = 0;
        double value = 0.0;
    };
    Vst::ParamID id = 0;
    std::array<Point, 16> points{};
    int32 count = 0;
};

// Up to 128 queues, one per parameter id. clear resets only the used count, so each block starts
// empty without allocating.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        return answer<Vst::IParameterChanges> (this, wanted, obj);
    }
    ORVANE_STRICT_HOST_OWNED

    void clear() noexcept { used = 0; }

    int32 PLUGIN_API getParameterCount() override { return used; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < used ? &queues[(std::size_t)index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // An id already present gets its existing queue back, so changes to one parameter gather
        // in one queue.
        for (int32 i = 0; i < used; ++i)
            if (queues[(std::size_t)i].getParameterId() == id)
            {
                index = i;
                return &queues[(std::size_t)i];
            }
        // Returns null when all 128 are in use; process() then drops that change.
        if (used == (int32)queues.size())
            return nullptr;
        queues[(std::size_t)used].reset (id);
        index = used;
        return &queues[(std::size_t)used++];
    }

private:
    std::array<ValueQueue, 128> queues{};
    int32 used = 0;
};

//==============================================================================
std::string describe (const Callback& callback)
{
    // Builds the one-line text used in failures, e.g. "performEdit (parameter 7, 0.5) on another
    // thread". The detail in brackets depends on which callback it is.
    std::ostringstream text;
    text << callback.what;
    if (callback.what == "restartComponent")
        text << " (" << restartFlagNames (callback.flags) << ")";
    else if (callback.what == "beginEdit" || callback.what == "endEdit")
        text << " (parameter " << callback.id << ")";
    else if (callback.what == "performEdit")
        text << " (parameter " << callback.id << ", " << callback.value << ")";
    else if (callback.what == "setDirty")
        text << " (" << (callback.value != 0.0 ? "true" : "false") << ")";
    text << (callback.onHostThread ? " on the host's thread" : " on another thread");
    return text.str();
}

// The handler a DAW gives the controller. Each callback takes the host's lock
// as a DAW's does; on kParamValuesChanged it reads every value again with the
// lock held, as a DAW refreshes its parameter objects.
class ComponentHandler final : public Vst::IComponentHandler, public Vst::IComponentHandler2
{
public:
    explicit ComponentHandler (std::shared_ptr<HostRecord> hostRecord) : record (std::move (hostRecord)) {}

    // Both handler interfaces are answered from one object; the static_cast to each base gives the
    // pointer that interface needs under multiple inheritance.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (sameId (wanted, FUnknown::iid) || sameId (wanted, Vst::IComponentHandler::iid))
            *obj = static_cast<Vst::IComponentHandler*> (this);
        else if (sameId (wanted, Vst::IComponentHandler2::iid))
            *obj = static_cast<Vst::IComponentHandler2*> (this);
        else
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    ORVANE_STRICT_COUNTED

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return arrive ({"beginEdit", 0, id}); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override { return arrive ({"performEdit", 0, id, value}); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return arrive ({"endEdit", 0, id}); }
    // A values-changed restart makes the host read every value again while holding its lock,
    // through the whileLocked step of arrive. readValues is cleared in close, so after termination
    // nothing is read.
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        return arrive ({"restartComponent", flags},
                       [this, flags]
                       {
                           if ((flags & Vst::kParamValuesChanged) == 0 || !record->readValues)
                               return;
                           auto values = record->readValues();
                           // The values are read before the guard is taken: readValues calls into
                           // the controller, and the guard covers only the store.
                           const std::lock_guard<std::mutex> hold (record->guard);
                           record->valuesAtLastRestart = std::move (values);
                       });
    }

    // The flag is stored as 1.0 or 0.0 in value, which describe turns back into true or false.
    tresult PLUGIN_API setDirty (TBool state) override { return arrive ({"setDirty", 0, 0, state ? 1.0 : 0.0}); }
    tresult PLUGIN_API requestOpenEditor (FIDString) override { return arrive ({"requestOpenEditor"}); }
    tresult PLUGIN_API startGroupEdit() override { return arrive ({"startGroupEdit"}); }
    tresult PLUGIN_API finishGroupEdit() override { return arrive ({"finishGroupEdit"}); }

private:
    ~ComponentHandler() = default;

    // Records every callback and passes it through the host lock as a host would. Re-entry from
    // inside a host call and a timed-out wait are failures recorded as not delivered; only a taken
    // lock runs whileLocked and marks the callback delivered.
    tresult arrive (Callback callback, const std::function<void()>& whileLocked = {})
    {
        callback.onHostThread = std::this_thread::get_id() == record->hostThread;
        const auto described = describe (callback);
        // A callback after close is reported but still handled like any other.
        if (record->terminated)
            record->fail (described + " after the plug-in was terminated");

        const auto entry = record->lock.enter();
        // Re-entry answers kResultOk without waiting, because the lock is already this thread's.
        // The failure names the host call in progress, taken from currentCall.
        if (entry == HostLock::Entry::reentrant)
        {
            remember (callback);
            const auto* during = record->currentCall.load();
            record->fail ("re-entrant " + described + " from inside the host's call " + (during != nullptr ? during : "(unknown)") +
                          ": a host holding its lock there hangs");
            return kResultOk;
        }
        // A timed-out wait answers kResultFalse so the plug-in sees the callback refused.
        if (entry == HostLock::Entry::timedOut)
        {
            remember (callback);
            record->fail ("deadlock: " + described + " waited " + std::to_string (HostLock::patience.count()) + " s for the host's lock");
            return kResultFalse;
        }

        // Taken as a host takes it: only now does the callback count as delivered.
        if (whileLocked)
            whileLocked();
        callback.delivered = true;
        remember (callback);
        record->lock.leave();
        return kResultOk;
    }

    void remember (const Callback& callback)
    {
        const std::lock_guard<std::mutex> hold (record->guard);
        record->callbacks.push_back (callback);
    }

    std::shared_ptr<HostRecord> record;
};

// A host-side connection point that passes the messages on, as several hosts
// put between the component and the controller. Messages come on the host's
// thread; one from another thread is refused, as such hosts do.
class ConnectionProxy final : public Vst::IConnectionPoint
{
public:
    // Takes its own reference on the destination; the destructor releases it.
    ConnectionProxy (std::shared_ptr<HostRecord> hostRecord, Vst::IConnectionPoint* destination)
        : record (std::move (hostRecord)), target (destination)
    {
        target->addRef();
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override { return answer<Vst::IConnectionPoint> (this, wanted, obj); }
    ORVANE_STRICT_COUNTED

    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override { return other != nullptr ? kResultOk : kInvalidArgument; }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override { return other != nullptr ? kResultOk : kInvalidArgument; }
    tresult PLUGIN_API notify (Vst::IMessage* message) override
    {
        if (message == nullptr)
            return kInvalidArgument;
        // The id is recorded before forwarding, so tests can list what passed even if the target
        // refuses the message.
        const std::string id = message->getMessageID() != nullptr ? message->getMessageID() : "";
        if (std::this_thread::get_id() != record->hostThread)
        {
            record->fail ("message \"" + id + "\" sent through the host's connection proxy from a thread other than the host's");
            return kResultFalse;
        }
        {
            const std::lock_guard<std::mutex> hold (record->guard);
            record->messages.push_back (id);
        }
        return target->notify (message);
    }

private:
    ~ConnectionProxy() { target->release(); }

    std::shared_ptr<HostRecord> record;
    Vst::IConnectionPoint* target;
};

// Returns the interface with a reference the caller must release, or null when object is null or
// does not answer.
template <typename Interface> Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// Also nulls the pointer, so a second call on it does nothing.
template <typename Interface> void releaseIfSet (Interface*& pointer)
{
    if (pointer != nullptr)
        pointer->release();
    pointer = nullptr;
}

// The framework's controller answers setComponentState with the base class's
// kNotImplemented after taking the state; the format lets a controller do so.
bool taken (tresult result)
{
    return result == kResultOk || result == kNotImplemented;
}

// Any count other than 1, including 0, maps to stereo.
Vst::SpeakerArrangement arrangementFor (int channels)
{
    return channels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
}
} // namespace

//==============================================================================
const char* wiringName (Wiring wiring)
{
    return wiring == Wiring::direct ? "direct" : "proxied";
}

std::string restartFlagNames (int32 flags)
{
    // Each set flag is named and joined with '|', e.g. "kParamValuesChanged|kLatencyChanged";
    // flags of 0 give "0".
    static const std::pair<int32, const char*> names[] = {
        {Vst::kReloadComponent, "kReloadComponent"},
        {Vst::kIoChanged, "kIoChanged"},
        {Vst::kParamValuesChanged, "kParamValuesChanged"},
        {Vst::kLatencyChanged, "kLatencyChanged"},
        {Vst::kParamTitlesChanged, "kParamTitlesChanged"},
        {Vst::kMidiCCAssignmentChanged, "kMidiCCAssignmentChanged"},
        {Vst::kNoteExpressionChanged, "kNoteExpressionChanged"},
        {Vst::kIoTitlesChanged, "kIoTitlesChanged"},
        {Vst::kPrefetchableSupportChanged, "kPrefetchableSupportChanged"},
        {Vst::kRoutingInfoChanged, "kRoutingInfoChanged"},
    };
    std::string text;
    for (const auto& [flag, name] : names)
        if ((flags & flag) != 0)
            text += (text.empty() ? "" : "|") + std::string (name);
    // Bits outside 0x3ff are appended as one extra term, so no set bit goes unreported.
    const auto known = (int32)0x3ff;
    if ((flags & ~known) != 0)
        text += (text.empty() ? "" : "|") + std::string ("0x") + std::to_string (flags & ~known);
    return text.empty() ? "0" : text;
}

//==============================================================================
Module::Module (const std::string& bundlePath)
{
    // Only the binary at this fixed path inside the bundle is loaded.
    const auto libraryPath = bundlePath + "/Contents/x86_64-linux/Orvane.so";
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than during a
    // test; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        problem = "dlopen " + libraryPath + ": " + dlerror();
        return;
    }

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto* moduleEntry = reinterpret_cast<EntryFunction> (dlsym (library, "ModuleEntry"));
    auto* getFactory = reinterpret_cast<FactoryFunction> (dlsym (library, "GetPluginFactory"));
    if (moduleEntry == nullptr || getFactory == nullptr)
    {
        problem = libraryPath + " does not export ModuleEntry and GetPluginFactory";
        return;
    }
    // ModuleEntry gets the library handle. entered is set only after it succeeds, so the
    // destructor calls ModuleExit only to balance a successful entry.
    if (!moduleEntry (library))
    {
        problem = "ModuleEntry failed";
        return;
    }
    entered = true;

    factory = getFactory();
    if (factory == nullptr)
    {
        problem = "GetPluginFactory returned nothing";
        return;
    }
    // If the factory lists several audio effect classes, the last one found is used.
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (effectClassId, info.cid, sizeof (TUID));
            haveEffectClass = true;
        }
    }
    if (!haveEffectClass)
        problem = "the factory has no audio effect class";
}

// The factory is released before ModuleExit, and the library is unloaded last.
Module::~Module()
{
    releaseIfSet (factory);
    if (entered)
    {
        using ExitFunction = bool (*)();
        if (auto* moduleExit = reinterpret_cast<ExitFunction> (dlsym (library, "ModuleExit")))
            moduleExit();
    }
    if (library != nullptr)
        dlclose (library);
}

//==============================================================================
HostLock::Entry HostLock::enter()
{
    // The calling thread already holding the lock gets reentrant at once instead of waiting on
    // itself.
    const auto self = std::this_thread::get_id();
    if (owner.load() == self)
        return Entry::reentrant;
    // Polled rather than a timed lock: the thread sanitizer does not see the
    // clock-based lock that a timed mutex uses, and would report every unlock.
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    // Tries every 200 microseconds until patience has passed, then gives up with timedOut.
    while (!mutex.try_lock())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return Entry::timedOut;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    // owner is set only once the mutex is held, and leave clears it before unlocking, so owner
    // never names a thread that does not hold the lock.
    owner.store (self);
    return Entry::taken;
}

void HostLock::leave()
{
    owner.store (std::thread::id{});
    mutex.unlock();
}

void HostRecord::fail (std::string text)
{
    // Appended under the guard, because callbacks on other threads record failures too.
    const std::lock_guard<std::mutex> hold (guard);
    failures.push_back (std::move (text));
}

// A scoped guard for a host call into the plug-in. It checks the thread, takes the host lock, and
// records the call's name so a re-entrant callback can say which call it came from.
Host::Entered::Entered (HostRecord& hostRecord, const char* what) : record (hostRecord), previousCall (hostRecord.currentCall.load())
{
    if (std::this_thread::get_id() != record.hostThread)
        record.fail (std::string ("the host called ") + what + " from a thread other than its own");

    const auto entry = record.lock.enter();
    // Only a taken lock is released in the destructor. After re-entry or a timeout the call still
    // goes ahead, without the lock.
    locked = entry == HostLock::Entry::taken;
    if (entry == HostLock::Entry::reentrant)
        record.fail (std::string ("the host called ") + what + " inside its own call " + (previousCall != nullptr ? previousCall : ""));
    else if (entry == HostLock::Entry::timedOut)
        record.fail (std::string ("deadlock: the host's call ") + what + " waited " + std::to_string (HostLock::patience.count()) +
                     " s for its lock, held by a callback from the plug-in");
    record.currentCall = what;
}

Host::Entered::~Entered()
{
    // Restores the outer call's name, so nested scopes unwind in order.
    record.currentCall = previousCall;
    if (locked)
        record.lock.leave();
}

//==============================================================================
Host::Host (Module& module, Wiring connection, bool withHandler) : record (std::make_shared<HostRecord>()), wiring (connection)
{
    // The constructing thread becomes the host's thread; every later call, callback and forwarded
    // message is judged against it.
    record->hostThread = std::this_thread::get_id();
    // A closed module leaves ready false, and problem carries the module's own error.
    ready = module.isOpen() && create (module, withHandler);
    if (!module.isOpen())
        problem = module.error();
}

Host::~Host()
{
    // close first stops and terminates the plug-in. Then every reference is dropped, the host
    // context last, after both objects that were initialised with it.
    close();
    releaseIfSet (units);
    releaseIfSet (componentPoint);
    releaseIfSet (controllerPoint);
    releaseIfSet (toComponent);
    releaseIfSet (toController);
    releaseIfSet (processor);
    releaseIfSet (controller);
    releaseIfSet (component);
    releaseIfSet (handler);
    releaseIfSet (context);
}

bool Host::create (Module& module, bool withHandler)
{
    // The context starts with one reference, owned by the Host and released in its destructor.
    context = static_cast<Vst::IHostApplication*> (new HostApplication);
    auto* factory = module.pluginFactory();

    void* created = nullptr;
    // The first failing step sets problem and returns false, leaving every later step undone; the
    // flags set along the way tell close what to undo.
    if (call ("IPluginFactory::createInstance (component)",
              [&] { return factory->createInstance (module.effectClass(), Vst::IComponent::iid, &created); }) != kResultOk ||
        created == nullptr)
        return problem = "the factory made no component", false;
    component = static_cast<Vst::IComponent*> (created);

    if (call ("IComponent::initialize", [&] { return component->initialize (context); }) != kResultOk)
        return problem = "IComponent::initialize failed", false;
    // Set only after success, so close terminates only what was initialised.
    componentInitialised = true;
    processor = queryFrom<Vst::IAudioProcessor> (component);
    if (processor == nullptr)
        return problem = "the component has no IAudioProcessor", false;

    TUID controllerClass{};
    if (call ("IComponent::getControllerClassId", [&] { return component->getControllerClassId (controllerClass); }) != kResultOk)
        return problem = "the component names no controller class", false;
    created = nullptr;
    if (call ("IPluginFactory::createInstance (controller)",
              [&] { return factory->createInstance (controllerClass, Vst::IEditController::iid, &created); }) != kResultOk ||
        created == nullptr)
        return problem = "the factory made no controller", false;
    controller = static_cast<Vst::IEditController*> (created);
    if (call ("IEditController::initialize", [&] { return controller->initialize (context); }) != kResultOk)
        return problem = "IEditController::initialize failed", false;
    controllerInitialised = true;

    if (!connect())
        return false;

    // May be null; programNames then returns an empty list.
    units = queryFrom<Vst::IUnitInfo> (controller);
    readParameters();
    // Stored in the shared record so the handler can re-read values during a restart. It captures
    // this, and close clears it while the Host still exists.
    record->readValues = [this] // with the host's lock already held
    {
        std::vector<double> read;
        for (const auto& parameter : parameterList)
            read.push_back (controller->getParamNormalized (parameter.id));
        return read;
    };

    // The controller learns the component's state before the host hands it its
    // handler, in the order of the format's own hosting.
    MemoryStream* stream = new MemoryStream;
    // A short-circuit chain: getState into a fresh stream, rewind to 0, then setComponentState. A
    // failure at any step skips the rest.
    const bool synchronised = call ("IComponent::getState", [&] { return component->getState (stream); }) == kResultOk &&
                              stream->seek (0, IBStream::kIBSeekSet, nullptr) == kResultOk &&
                              taken (call ("IEditController::setComponentState", [&] { return controller->setComponentState (stream); }));
    // Released whatever the outcome; the stream was made with one reference.
    stream->release();
    if (!synchronised)
        return problem = "the controller could not take the component's state", false;

    if (withHandler)
    {
        // Without a handler, every callback the plug-in might make is simply not received.
        handler = new ComponentHandler (record);
        if (call ("IEditController::setComponentHandler", [&] { return controller->setComponentHandler (handler); }) != kResultOk)
            return problem = "IEditController::setComponentHandler failed", false;
    }

    int32 inputs = 0, outputs = 0;
    // The bus counts are read through call like every other plug-in call here.
    call ("IComponent::getBusCount",
          [&]
          {
              inputs = component->getBusCount (Vst::kAudio, Vst::kInput);
              outputs = component->getBusCount (Vst::kAudio, Vst::kOutput);
              return kResultOk;
          });
    inputBuses = (int)inputs;
    outputBuses = (int)outputs;
    if (inputBuses < 1 || outputBuses < 1)
        return problem = "the component has no audio buses", false;
    return true;
}

bool Host::connect()
{
    componentPoint = queryFrom<Vst::IConnectionPoint> (component);
    controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
    if (componentPoint == nullptr || controllerPoint == nullptr)
        return problem = "the component or the controller has no connection point", false;

    // Direct wiring hands each side the other's own connection point, with an extra reference held
    // for toComponent and toController. Proxied wiring puts a recording ConnectionProxy in front
    // of each.
    if (wiring == Wiring::direct)
    {
        toComponent = componentPoint;
        toController = controllerPoint;
        toComponent->addRef();
        toController->addRef();
    }
    else
    {
        toComponent = new ConnectionProxy (record, componentPoint);
        toController = new ConnectionProxy (record, controllerPoint);
    }

    // The component is connected to the controller's side and the controller to the component's,
    // so the component's messages travel through toController.
    const auto componentConnected = call ("IConnectionPoint::connect (component)", [&] { return componentPoint->connect (toController); });
    const auto controllerConnected =
        call ("IConnectionPoint::connect (controller)", [&] { return controllerPoint->connect (toComponent); });
    if (componentConnected != kResultOk || controllerConnected != kResultOk)
        return problem = "connecting the component and the controller failed", false;
    connected = true;
    return true;
}

void Host::readParameters()
{
    call ("IEditController::getParameterInfo",
          [&]
          {
              // Parameters whose info fails are skipped, so parameterList can be shorter than the
              // count; it keeps the controller's order.
              const auto count = controller->getParameterCount();
              for (int32 i = 0; i < count; ++i)
              {
                  Vst::ParameterInfo info{};
                  if (controller->getParameterInfo (i, info) != kResultOk)
                      continue;
                  parameterList.push_back ({info.id, toUtf8 (info.title, 128), info.stepCount, info.flags});
              }
              return kResultOk;
          });
}

const Parameter* Host::programParameter() const noexcept
{
    // The first parameter flagged as program change, or null if none is.
    for (const auto& parameter : parameterList)
        if ((parameter.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
            return &parameter;
    return nullptr;
}

const Parameter* Host::bypassParameter() const noexcept
{
    // The first parameter flagged as bypass, or null if none is.
    for (const auto& parameter : parameterList)
        if ((parameter.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return &parameter;
    return nullptr;
}

std::vector<std::string> Host::programNames()
{
    std::vector<std::string> names;
    if (units == nullptr)
        return names;
    call ("IUnitInfo::getProgramName",
          [&]
          {
              Vst::ProgramListInfo list{};
              // Only the first program list is read; with no list the result stays empty.
              if (units->getProgramListCount() < 1 || units->getProgramListInfo (0, list) != kResultOk)
                  return kResultFalse;
              for (int32 i = 0; i < list.programCount; ++i)
              {
                  Vst::String128 name{};
                  // A name that fails to read leaves an empty string in its slot, so indices still
                  // match program numbers.
                  names.push_back (units->getProgramName (list.id, i, name) == kResultOk ? toUtf8 (name, 128) : std::string{});
              }
              return kResultOk;
          });
    return names;
}

std::vector<double> Host::values()
{
    std::vector<double> read;
    // Read through readValues like every other plug-in call; empty once close has cleared it.
    call ("IEditController::getParamNormalized",
          [&]
          {
              if (record->readValues)
                  read = record->readValues();
              return kResultOk;
          });
    return read;
}

tresult Host::setParameter (const char* what, Vst::ParamID id, double value)
{
    return call (what, [&] { return controller->setParamNormalized (id, value); });
}

bool Host::checkState (bool allowed, const char* what)
{
    // Failures caused by the host's own call order are worded apart from the plug-in's, and the
    // caller returns false.
    if (!allowed)
        record->fail (std::string ("the host itself broke the format's order: ") + what);
    return allowed;
}

bool Host::configure (const Layout& layout)
{
    if (!checkState (ready && !closed, "configure before the instance was ready or after it was closed"))
        return false;
    // A running instance is reconfigured: processing stops first, then the component is
    // deactivated, the reverse of the start order below.
    if (processing)
        call ("IAudioProcessor::setProcessing (false)", [&] { return processor->setProcessing (false); });
    processing = false;
    if (active)
        call ("IComponent::setActive (false)", [&] { return component->setActive (false); });
    active = false;

    if (call ("IAudioProcessor::canProcessSampleSize", [&] { return processor->canProcessSampleSize (Vst::kSample32); }) != kResultTrue)
        return record->fail ("32-bit processing refused"), false;

    // Every bus defaults to stereo; only the main input, the main output and a wanted side-chain
    // follow the layout.
    std::vector<Vst::SpeakerArrangement> ins ((std::size_t)inputBuses, Vst::SpeakerArr::kStereo);
    std::vector<Vst::SpeakerArrangement> outs ((std::size_t)outputBuses, Vst::SpeakerArr::kStereo);
    ins[0] = arrangementFor (layout.inputChannels);
    outs[0] = arrangementFor (layout.outputChannels);
    if (inputBuses > 1 && layout.sideChainChannels > 0)
        ins[1] = arrangementFor (layout.sideChainChannels);

    const auto arranged = call ("IAudioProcessor::setBusArrangements", [&]
                                { return processor->setBusArrangements (ins.data(), (int32)ins.size(), outs.data(), (int32)outs.size()); });
    if (arranged != kResultTrue)
        return record->fail ("setBusArrangements refused " + std::to_string (layout.inputChannels) + " -> " +
                             std::to_string (layout.outputChannels)),
               false;
    // Reads each arrangement back, so a plug-in that accepts the set but keeps another arrangement
    // is caught.
    for (int direction = 0; direction < 2; ++direction)
    {
        const auto& wanted = direction == 0 ? ins : outs;
        for (std::size_t bus = 0; bus < wanted.size(); ++bus)
        {
            Vst::SpeakerArrangement now = 0;
            call ("IAudioProcessor::getBusArrangement",
                  [&] { return processor->getBusArrangement (direction == 0 ? Vst::kInput : Vst::kOutput, (int32)bus, now); });
            if (now != wanted[bus])
                record->fail ("bus " + std::to_string (bus) + (direction == 0 ? " in" : " out") +
                              " reports another arrangement than was set");
        }
    }

    const auto activation = [&] (Vst::BusDirection direction, int32 index, bool state)
    { return call ("IComponent::activateBus", [&] { return component->activateBus (Vst::kAudio, direction, index, state); }); };
    // The main buses are always active; the side-chain bus is active only when the layout has
    // side-chain channels.
    bool busesOk = activation (Vst::kInput, 0, true) == kResultTrue && activation (Vst::kOutput, 0, true) == kResultTrue;
    if (inputBuses > 1)
        busesOk = busesOk && activation (Vst::kInput, 1, layout.sideChainChannels > 0) == kResultTrue;
    if (!busesOk)
        return record->fail ("activateBus refused"), false;

    // Set up before setActive (true), and setProcessing follows activation.
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, sampleRate};
    if (call ("IAudioProcessor::setupProcessing", [&] { return processor->setupProcessing (setup); }) != kResultTrue)
        return record->fail ("setupProcessing refused"), false;

    if (call ("IComponent::setActive (true)", [&] { return component->setActive (true); }) != kResultOk)
        return record->fail ("setActive (true) failed"), false;
    active = true;
    // The format allows kNotImplemented here: the plug-in processes either way.
    const auto started = call ("IAudioProcessor::setProcessing (true)", [&] { return processor->setProcessing (true); });
    if (started != kResultOk && started != kNotImplemented)
        return record->fail ("setProcessing (true) failed"), false;
    processing = true;

    currentLayout = layout;
    // One buffer per channel over all buses, in the order process() hands them out: main in,
    // side-chain (at least 2 if the bus exists), main out, then 2 per extra output bus. Stereo in
    // and out with a side-chain bus but 0 side-chain channels and one output bus gives 2 + 2 + 2 =
    // 6.
    const int channelCounts = layout.inputChannels + (inputBuses > 1 ? std::max (layout.sideChainChannels, 2) : 0) + layout.outputChannels +
                              2 * (outputBuses - 1);
    channels.assign ((std::size_t)channelCounts, std::vector<float> ((std::size_t)blockSize, 0.0f));
    channelPointers.clear();
    // Rebuilt after channels is reassigned, so every pointer refers to the new vectors.
    for (auto& channel : channels)
        channelPointers.push_back (channel.data());
    return true;
}

bool Host::process (int blocks, const std::vector<ParameterChange>& changes, bool playing)
{
    if (!checkState (processing, "process() before setProcessing (true)"))
        return false;

    // The buses in the order of their indices, each with the channels of its arrangement.
    std::vector<Vst::AudioBusBuffers> ins ((std::size_t)inputBuses), outs ((std::size_t)outputBuses);
    // next walks through channelPointers, so each bus gets the next slice; in the six-channel
    // case, input 0-1, side-chain 2-3, output 4-5.
    std::size_t next = 0;
    auto assign = [&] (Vst::AudioBusBuffers& bus, int count)
    {
        bus.numChannels = count;
        bus.silenceFlags = 0;
        bus.channelBuffers32 = channelPointers.data() + next;
        next += (std::size_t)count;
    };
    assign (ins[0], currentLayout.inputChannels);
    if (inputBuses > 1)
        assign (ins[1], currentLayout.sideChainChannels > 0 ? currentLayout.sideChainChannels : 2);
    assign (outs[0], currentLayout.outputChannels);
    for (std::size_t bus = 1; bus < outs.size(); ++bus)
        assign (outs[bus], 2);

    // Made fresh for each call; changes go only into the first block, and outChanges just collects
    // what the plug-in reports.
    ParameterChanges inChanges, outChanges;
    Vst::ProcessContext timing{};
    timing.sampleRate = sampleRate;
    timing.tempo = 120.0;
    timing.timeSigNumerator = 4;
    timing.timeSigDenominator = 4;

    bool ok = true;
    for (int block = 0; block < blocks; ++block)
    {
        // Noise on every input channel; the outputs start from garbage the plug-in must overwrite.
        const auto inputChannels = (std::size_t) (ins[0].numChannels + (inputBuses > 1 ? ins[1].numChannels : 0));
        for (std::size_t c = 0; c < channels.size(); ++c)
            for (auto& sample : channels[c])
            {
                noiseSeed = noiseSeed * 1664525u + 1013904223u;
                // The shifted seed is divided by 8388608, reduced by 1 and scaled by 0.25; a
                // shifted value of 8388608 gives 0, and 0 gives -0.25. Outputs start at 1e30,
                // beyond the limit checked below.
                sample = c < inputChannels ? 0.25f * ((float)(noiseSeed >> 8) / 8388608.0f - 1.0f) : 1.0e30f;
            }

        inChanges.clear();
        outChanges.clear();
        // Every change goes at offset 0 of the first block; later blocks carry none.
        if (block == 0)
            for (const auto& change : changes)
            {
                int32 index = 0;
                // Once 128 queues are in use, further changes are dropped without a failure.
                if (auto* queue = inChanges.addParameterData (change.id, index))
                    queue->addPoint (0, change.value, index);
            }

        timing.state =
            Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid | (playing ? Vst::ProcessContext::kPlaying : 0);
        // The position advances by one block each time, so the plug-in sees a running transport
        // position.
        timing.projectTimeSamples = projectTime;
        projectTime += blockSize;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = inputBuses;
        data.numOutputs = outputBuses;
        data.inputs = ins.data();
        data.outputs = outs.data();
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
        data.processContext = &timing;

        // A failed process() is recorded, and the remaining blocks still run.
        if (call ("IAudioProcessor::process", [&] { return processor->process (data); }) != kResultOk)
        {
            record->fail ("process() failed");
            ok = false;
        }
        // Only the main output is checked. A sample that is not finite or exceeds 100 in
        // magnitude, which includes one left at 1e30, ends the run at once.
        for (int c = 0; c < outs[0].numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (!std::isfinite (outs[0].channelBuffers32[c][i]) || std::abs (outs[0].channelBuffers32[c][i]) > 100.0f)
                {
                    record->fail ("process() left output channel " + std::to_string (c) + " not finite or unwritten");
                    return false;
                }
    }
    return ok;
}

std::vector<std::uint8_t> Host::saveState()
{
    auto* stream = new MemoryStream;
    std::vector<std::uint8_t> bytes;
    // The bytes are copied only on success; a failed getState returns an empty vector and records
    // a failure.
    if (call ("IComponent::getState", [&] { return component->getState (stream); }) == kResultOk)
        bytes = stream->bytes;
    else
        record->fail ("IComponent::getState failed");
    stream->release();
    return bytes;
}

bool Host::restoreState (const std::vector<std::uint8_t>& state)
{
    // Two separate streams, each at position 0, so the controller reads the same bytes from the
    // start rather than from where the component stopped.
    auto* forComponent = new MemoryStream (state);
    auto* forController = new MemoryStream (state);
    const auto componentResult = call ("IComponent::setState", [&] { return component->setState (forComponent); });
    const auto controllerResult =
        call ("IEditController::setComponentState", [&] { return controller->setComponentState (forController); });
    forComponent->release();
    forController->release();
    // The controller may also answer kNotImplemented and still count as having taken the state.
    return componentResult == kResultOk && taken (controllerResult);
}

bool Host::waitForRestart (int32 flag, int since, int polls)
{
    // Checks every 10 ms up to polls times, then once more. since is a count taken earlier from
    // restarts, so only newer delivered restarts count.
    for (int poll = 0; poll < polls; ++poll)
    {
        if (restarts (flag) > since)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return restarts (flag) > since;
}

bool Host::settle (int quietPolls, int polls)
{
    // Waits until the number of recorded callbacks stays the same for quietPolls checks in a row,
    // 10 ms apart; quietPolls 3 needs 30 ms without a callback. Returns false if polls run out
    // first.
    auto seen = [this]
    {
        const std::lock_guard<std::mutex> hold (record->guard);
        return record->callbacks.size();
    };
    auto last = seen();
    int quiet = 0;
    for (int poll = 0; poll < polls; ++poll)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const auto now = seen();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
        if (quiet >= quietPolls)
            return true;
    }
    return false;
}

int Host::restarts (int32 flag) const
{
    const std::lock_guard<std::mutex> hold (record->guard);
    // Counts only delivered restartComponent callbacks with at least one bit of flag set.
    return (int)std::count_if (record->callbacks.begin(), record->callbacks.end(),
                               [flag] (const Callback& callback)
                               { return callback.what == "restartComponent" && callback.delivered && (callback.flags & flag) != 0; });
}

std::map<std::string, int> Host::callbackCounts() const
{
    std::map<std::string, int> counts;
    const std::lock_guard<std::mutex> hold (record->guard);
    for (const auto& callback : record->callbacks)
    {
        // Groups by name, restart flags, thread and delivery, e.g. "restartComponent
        // (kParamValuesChanged) on the host's thread".
        auto key = callback.what;
        if (callback.what == "restartComponent")
            key += " (" + restartFlagNames (callback.flags) + ")";
        key += callback.onHostThread ? " on the host's thread" : " on another thread";
        key += callback.delivered ? "" : ", not taken";
        ++counts[key];
    }
    return counts;
}

std::vector<std::string> Host::failures() const
{
    // Copied under the guard, since callbacks on other threads may be appending.
    const std::lock_guard<std::mutex> hold (record->guard);
    return record->failures;
}

std::vector<double> Host::valuesAtLastRestart() const
{
    const std::lock_guard<std::mutex> hold (record->guard);
    return record->valuesAtLastRestart;
}

std::vector<std::string> Host::forwardedMessages() const
{
    const std::lock_guard<std::mutex> hold (record->guard);
    return record->messages;
}

void Host::close()
{
    // Runs once; the destructor's call and any later call return at once.
    if (closed)
        return;
    closed = true;

    // Undone in reverse order of create and configure: processing off, deactivate, disconnect,
    // then terminate the controller before the component.
    if (processing)
        call ("IAudioProcessor::setProcessing (false)", [&] { return processor->setProcessing (false); });
    processing = false;
    if (active)
        call ("IComponent::setActive (false)", [&] { return component->setActive (false); });
    active = false;

    if (connected)
    {
        call ("IConnectionPoint::disconnect (component)", [&] { return componentPoint->disconnect (toController); });
        call ("IConnectionPoint::disconnect (controller)", [&] { return controllerPoint->disconnect (toComponent); });
    }
    connected = false;

    if (controllerInitialised)
        call ("IEditController::terminate", [&] { return controller->terminate(); });
    if (componentInitialised)
        call ("IComponent::terminate", [&] { return component->terminate(); });
    controllerInitialised = componentInitialised = false;
    // With the lock: a late callback on another thread may be reading through it.
    call ("(host) forgetting the controller",
          [&]
          {
              // From here the handler's restart step reads nothing, and any further callback is
              // reported as coming after termination.
              record->readValues = nullptr;
              record->terminated = true;
              return kResultOk;
          });
}

} // namespace orvane::test::strict
