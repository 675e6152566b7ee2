/*
 * Writes graphs of objects to a binary file and rebuilds them, keeping shared objects shared. An
 * object gets an index when it is first written, and later mentions are only back references. The
 * writer's table is searched by pointer and the reader's by index; the reader's records also
 * remember which variables point at an object, so that they can be redirected. One ReadAndWrite
 * per class serves both directions. Plain values carry no tags, so a reader must ask for the same
 * types in the same order as they were written.
 */
#include "xml/Persistent.h"

#include "xml/PersistentClassRegistry.h"

#include <limits>
#include <stdexcept>

namespace {

// These values are bytes in the file, so changing one makes existing streams unreadable.
enum Tag : signed char { tagNull = 0, tagBackReference = 1, tagByReference = 2, tagByPointer = 3 };

// Widths of the stream format; `unsigned long` is 4 bytes on every platform.
template <class T>
constexpr unsigned StreamWidth() {
    // An 8-byte type is cut to 4 bytes and smaller types keep their size: a short takes 2.
    return sizeof(T) > 4 ? 4 : sizeof(T);
}

// The variable must really be a Persistent*, as the cast from void* checks nothing; a pointer of
// another type needs an Assigner of its own.
void AssignPersistent(void* variable, Persistent* object) { *static_cast<Persistent**>(variable) = object; }

bool AcceptsAny(Persistent*) { return true; }

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

}  // namespace

unsigned Persistent::Version() const { return 0; }

ptstream::~ptstream() = default;

PersistentByProxy::~PersistentByProxy() = default;

// Copies only from another StreamProxy. The result is the source, not this object, and null when
// the source is of another class.
Persistent* StreamProxy::CopyFromPointer(const Persistent* other) {
    const StreamProxy* proxy = dynamic_cast<const StreamProxy*>(other);
    if (proxy && proxy != this)
        *this = *proxy;
    return const_cast<StreamProxy*>(proxy);
}

// ---- indexed_pointer ----

indexed_pointer::indexed_pointer(Persistent*& var, unsigned index) : pointer(var), index(index) {
    // Stores the variable's address, so the variable must stay in place for as long as SetPointer
    // may redirect the record.
    references.push_back({&var, &AssignPersistent});
}

// Without a pointer this serves as a search key by index, or as the start of a record that
// SetPointer completes.
indexed_pointer::indexed_pointer(unsigned index) : pointer(nullptr), index(index) {}

indexed_pointer::indexed_pointer(const indexed_pointer& other) = default;

// Deletes nothing, even when streamOwned is set, so a local record can be copied into the table
// and go away without taking the object with it.
indexed_pointer::~indexed_pointer() = default;

void indexed_pointer::AddReference(Persistent*& var) const {
    // A variable that points elsewhere is not registered, because a later SetPointer would
    // overwrite it.
    if (var == pointer)
        AddReference(&var, &AssignPersistent);
}

void indexed_pointer::AddReference(void* variable, Assigner assign) const {
    // A variable is listed once by its address, however often it is added.
    for (const Reference& reference : references)
        if (reference.variable == variable)
            return;
    references.push_back({variable, assign});
}

// Moves the record to another object: the registered variables are redirected first, then the old
// object is deleted if the stream made it. The new object counts as the caller's, so ownership is
// cleared.
void indexed_pointer::SetPointer(Persistent& object) const {
    if (pointer == &object)
        return;
    for (const Reference& reference : references)
        if (reference.variable)
            reference.assign(reference.variable, &object);
    // Must follow the loop, so that no registered variable is left pointing at a deleted object.
    if (streamOwned)
        delete pointer;
    pointer = &object;
    streamOwned = false;
}

// ---- optstream ----

optstream::optstream(const char* fileName) : file(fileName, std::ios::binary | std::ios::trunc) {}

optstream::~optstream() = default;

void optstream::close() { file.close(); }

void optstream::WriteBytes(const void* data, std::size_t count) {
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(count));
}

void optstream::WriteUnsigned(std::uint64_t value, unsigned width) {
    unsigned char bytes[8];
    // The lowest byte goes first whatever the machine's byte order: 0x0102 in width 2 is written
    // as 02 01. The width must not exceed 8.
    for (unsigned i = 0; i < width; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    WriteBytes(bytes, width);
}

template <class T>
void optstream::WritePrimitive(const T& value) {
    constexpr unsigned width = StreamWidth<T>();
    // Matters only for types wider than the stream, such as a 64-bit unsigned long: 4294967295
    // passes and 4294967296 throws, where it would otherwise be cut to 0.
    if (std::is_unsigned<T>::value && width < sizeof(T) &&
        static_cast<std::uint64_t>(value) > std::numeric_limits<std::uint32_t>::max())
        Fail("Value too large for the object stream");
    // A negative int keeps its two's complement bytes: -2 goes out as FE FF FF FF.
    WriteUnsigned(static_cast<std::uint64_t>(value), width);
}

template TEXTXML_API void optstream::WritePrimitive<char>(const char&);
template TEXTXML_API void optstream::WritePrimitive<int>(const int&);
template TEXTXML_API void optstream::WritePrimitive<unsigned int>(const unsigned int&);
template TEXTXML_API void optstream::WritePrimitive<unsigned long>(const unsigned long&);
template TEXTXML_API void optstream::WritePrimitive<unsigned short>(const unsigned short&);

optstream& optstream::operator<<(int v) {
    WritePrimitive(v);
    return *this;
}
optstream& optstream::operator<<(unsigned int v) {
    WritePrimitive(v);
    return *this;
}
optstream& optstream::operator<<(unsigned long v) {
    WritePrimitive(v);
    return *this;
}
optstream& optstream::operator<<(unsigned short v) {
    WritePrimitive(v);
    return *this;
}
optstream& optstream::operator<<(char v) {
    WritePrimitive(v);
    return *this;
}
optstream& optstream::operator<<(unsigned char v) {
    file.put(static_cast<char>(v));
    return *this;
}
optstream& optstream::operator<<(bool v) {
    file.put(v ? 1 : 0);
    return *this;
}

void optstream::WriteString(const std::string& text) {
    // Four length bytes come first and no terminator follows, so "ab" takes six bytes.
    WritePrimitive(static_cast<unsigned long>(text.size()));
    WriteBytes(text.data(), text.size());
}

// Null is written as an empty string, so a reader cannot tell the two apart.
void optstream::WriteString(const char* text) { WriteString(std::string(text ? text : "")); }

bool optstream::Contains(const Persistent* object) const {
    Persistent* key = const_cast<Persistent*>(object);
    // The 0 is a placeholder, as the search goes by pointer. The cast only serves to build the
    // key; the object is not changed.
    return table.count(indexed_pointer(key, 0)) != 0;
}

// Returns true and a new index for an identity seen for the first time, or false and the index it
// got earlier.
bool optstream::Record(const Persistent* identity, unsigned& index) {
    Persistent* key = const_cast<Persistent*>(identity);
    auto found = table.find(indexed_pointer(key, 0));
    if (found != table.end()) {
        index = found->GetIndex();
        return false;
    }
    // The size before the insertion is the next free index, so objects are numbered 0, 1, 2 in the
    // order they are first met.
    index = static_cast<unsigned>(table.size());
    table.insert(indexed_pointer(key, index));
    return true;
}

// The one form of every object on the stream: a back reference when the
// identity was written before, else the tag, the index, the class name (by
// pointer only), the version and the object's own fields.
template <class Object>
void optstream::WriteObject(const Persistent* identity, const Object& object, bool byPointer) {
    unsigned index;
    // The identity is recorded before the fields are written, so an object that leads back to
    // itself ends in a back reference, not in endless recursion.
    if (!Record(identity, index)) {
        *this << static_cast<char>(tagBackReference) << static_cast<unsigned long>(index);
        return;
    }
    *this << static_cast<char>(byPointer ? tagByPointer : tagByReference) << static_cast<unsigned long>(index);
    // By reference the reader already holds an object of the right class; by pointer it needs the
    // name to create one.
    if (byPointer)
        WriteString(object.GetRealClassName());
    *this << object.Version();
    // The cast is needed because the same non-const method also reads. The version argument has a
    // meaning only for reading, so 0 is passed.
    const_cast<Object&>(object).ReadAndWrite(*this, dirWrite, 0);
}

optstream& optstream::operator<<(const Persistent& object) {
    WriteObject(&object, object, false);
    return *this;
}

optstream& optstream::operator<<(const Persistent* object) {
    if (object)
        WriteObject(object, *object, true);
    else
        *this << static_cast<char>(tagNull);
    return *this;
}

optstream& optstream::operator<<(const PersistentByProxy& object) {
    // The proxy is the identity while the fields come from the outer object, so two outer objects
    // with one proxy are written once.
    WriteObject(object.proxy, object, false);
    return *this;
}

optstream& optstream::operator<<(const PersistentByProxy* object) {
    if (object)
        WriteObject(object->proxy, *object, true);
    else
        *this << static_cast<char>(tagNull);
    return *this;
}

// ---- iptstream ----

iptstream::iptstream(const char* fileName) : file(fileName, std::ios::binary) {
    // A file that did not open is not reported here; the first read throws.
    if (file.is_open()) {
        file.seekg(0, std::ios::end);
        std::streamoff end = file.tellg();
        file.seekg(0, std::ios::beg);
        // tellg returns -1 on failure, which becomes size 0, so that reads then end in an error.
        size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    }
}

iptstream::~iptstream() = default;

void iptstream::close() { file.close(); }

// Every read is checked against what the file still holds, so a short or
// corrupt stream ends in an error instead of a read past its end.
void iptstream::ReadBytes(void* data, std::size_t count) {
    if (!file.is_open())
        Fail("Object stream file is not open");
    if (count > Remaining())
        Fail("Unexpected end of object stream");
    file.read(static_cast<char*>(data), static_cast<std::streamsize>(count));
    // Catches a file that became shorter after its size was taken.
    if (static_cast<std::size_t>(file.gcount()) != count)
        Fail("Unexpected end of object stream");
    // Moves on only after a complete read.
    position += count;
}

std::uint64_t iptstream::ReadUnsigned(unsigned width) {
    unsigned char bytes[8];
    ReadBytes(bytes, width);
    std::uint64_t value = 0;
    // Puts the bytes together in the order WriteUnsigned wrote them, lowest first.
    for (unsigned i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

template <class T>
void iptstream::ReadPrimitive(T& value) {
    constexpr unsigned width = StreamWidth<T>();
    std::uint64_t raw = ReadUnsigned(width);
    if (std::is_signed<T>::value && width < 8) {
        // Sign-extend from the stream width.
        std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
        // For -2 in four bytes raw is FFFFFFFE; the exclusive or with 80000000 gives 7FFFFFFE, and
        // subtracting 80000000 gives -2 again. A value without the sign bit comes out unchanged.
        value = static_cast<T>(static_cast<std::int64_t>((raw ^ sign) - sign));
    } else {
        // A 64-bit unsigned long gets its upper half as zeros.
        value = static_cast<T>(raw);
    }
}

template TEXTXML_API void iptstream::ReadPrimitive<char>(char&);
template TEXTXML_API void iptstream::ReadPrimitive<int>(int&);
template TEXTXML_API void iptstream::ReadPrimitive<unsigned int>(unsigned int&);
template TEXTXML_API void iptstream::ReadPrimitive<unsigned long>(unsigned long&);
template TEXTXML_API void iptstream::ReadPrimitive<unsigned short>(unsigned short&);

iptstream& iptstream::operator>>(int& v) {
    ReadPrimitive(v);
    return *this;
}
iptstream& iptstream::operator>>(unsigned int& v) {
    ReadPrimitive(v);
    return *this;
}
iptstream& iptstream::operator>>(unsigned long& v) {
    ReadPrimitive(v);
    return *this;
}
iptstream& iptstream::operator>>(unsigned short& v) {
    ReadPrimitive(v);
    return *this;
}
iptstream& iptstream::operator>>(char& v) {
    ReadPrimitive(v);
    return *this;
}
iptstream& iptstream::operator>>(unsigned char& v) {
    v = static_cast<unsigned char>(ReadUnsigned(1));
    return *this;
}
iptstream& iptstream::operator>>(bool& v) {
    // Any byte other than 0 reads as true, though the writer uses only 1.
    v = ReadUnsigned(1) != 0;
    return *this;
}

void iptstream::ReadString(std::string& text) {
    unsigned long length;
    *this >> length;
    // Checked before the assignment, so a corrupt length cannot ask for up to 4 GB of memory.
    if (length > Remaining())
        Fail("Unexpected end of object stream");
    text.assign(length, '\0');
    if (length)
        ReadBytes(&text[0], length);
}

void iptstream::ReadString(char* buffer, std::size_t capacity) {
    unsigned long length;
    *this >> length;
    // One byte is kept for the terminator, so a buffer of 8 takes at most 7 characters. A longer
    // string throws; it is not cut.
    if (capacity == 0 || length > capacity - 1)
        Fail("Object stream string does not fit its buffer");
    ReadBytes(buffer, length);
    buffer[length] = '\0';
}

const indexed_pointer& iptstream::Lookup(unsigned index) {
    // The key holds only the index, because the reader's table is searched by it.
    auto found = table.find(indexed_pointer(index));
    if (found == table.end())
        Fail("Indexed object not found.");
    return *found;
}

namespace {

signed char ReadTag(iptstream& in) {
    char tag;
    in >> tag;
    // Plain char is unsigned on some platforms; the cast gives the same signed type as Tag
    // everywhere.
    return static_cast<signed char>(tag);
}

unsigned ReadIndex(iptstream& in) {
    unsigned long index;
    in >> index;
    // The index takes four bytes on the stream, so the narrowing loses nothing.
    return static_cast<unsigned>(index);
}

const ClassRegistration& Registered(const std::string& name, const void* library) {
    const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(name, library);
    if (!registration)
        throw std::runtime_error("Attempting to stream ungegistered class: " + name);
    return *registration;
}

}  // namespace

// Reads a pointer of any Persistent class: null, an object read earlier, or a new one made by the
// factory registered under the name on the stream. The caller supplies the assigner and the class
// test that fit the variable's real type.
void iptstream::ReadPointer(void* variable, indexed_pointer::Assigner assign, Accepts accepts) {
    signed char tag = ReadTag(*this);
    if (tag == tagNull) {
        assign(variable, nullptr);
        return;
    }
    if (tag == tagBackReference) {
        const indexed_pointer& record = Lookup(ReadIndex(*this));
        // Tested before the assignment, as the assigner works through void* and cannot tell a
        // wrong class.
        if (!accepts(record.GetPointer()))
            Fail("Streamed object is not of the expected class");
        assign(variable, record.GetPointer());
        // The variable follows the record if a caller's own object later takes the place of this
        // one.
        record.AddReference(variable, assign);
        return;
    }
    if (tag != tagByPointer)
        Fail("Invalid byte value");
    unsigned index = ReadIndex(*this);
    std::string className;
    ReadString(className);
    const ClassRegistration& registration = Registered(className, homeLibrary);
    if (!registration.GetObjectFactory())
        Fail("Class has no object factory");
    Persistent* object = registration.GetObjectFactory()();
    if (!accepts(object)) {
        // No variable or record knows the object yet, so it has to be deleted here.
        delete object;
        Fail("Streamed object is not of the expected class");
    }
    assign(variable, object);
    indexed_pointer record(index);
    record.SetPointer(*object);
    record.AddReference(variable, assign);
    // Must come after SetPointer, which clears the ownership mark. With the mark set, SetPointer
    // may delete this object when another replaces it.
    record.SetOwned(true);
    // Inserted before the fields are read, so that back references inside them, even to this
    // object, find the record.
    auto inserted = table.insert(record);
    if (!inserted.second) {
        // An index that is already taken means a corrupt stream; the variable is cleared first so
        // that it does not keep the deleted object's address.
        assign(variable, nullptr);
        delete object;
        Fail("Invalid byte value");
    }
    unsigned version;
    *this >> version;
    // The version stored with the object is handed on, so that the class can tell which field
    // layout follows.
    object->ReadAndWrite(*this, dirRead, version);
}

iptstream& iptstream::operator>>(Persistent*& object) {
    ReadPointer(&object, &AssignPersistent, &AcceptsAny);
    return *this;
}

// Reads into an object the caller holds. A back reference means that its contents came earlier,
// for example through a pointer: they are copied over, and the record and its pointers move to the
// caller's object.
iptstream& iptstream::operator>>(Persistent& object) {
    signed char tag = ReadTag(*this);
    if (tag == tagByReference) {
        unsigned index = ReadIndex(*this);
        // The caller holds the object; the record points at it but the
        // stream never deletes it.
        indexed_pointer record(index);
        // Leaves the record without ownership, so the caller's object is not deleted if the record
        // moves on.
        record.SetPointer(object);
        if (!table.insert(record).second)
            Fail("Invalid byte value");
        unsigned version;
        *this >> version;
        object.ReadAndWrite(*this, dirRead, version);
        return *this;
    }
    if (tag != tagBackReference)
        Fail("Invalid byte value");
    const indexed_pointer& record = Lookup(ReadIndex(*this));
    Persistent* earlier = record.GetPointer();
    if (!earlier)
        Fail("Indexed object pointer NULL");
    // The record already points at this object, so there is nothing to copy.
    if (earlier == &object)
        return *this;
    // Copying must come before SetPointer, which may delete the earlier object.
    object.CopyFromPointer(earlier);
    record.SetPointer(object);
    return *this;
}

iptstream& iptstream::operator>>(PersistentByProxy& object) {
    signed char tag = ReadTag(*this);
    if (tag == tagByReference) {
        unsigned index = ReadIndex(*this);
        // Registers the object's proxy member too, so SetPointer can redirect it along with the
        // record.
        indexed_pointer record(object.proxy, index);
        if (!table.insert(record).second)
            Fail("Invalid byte value");
        unsigned version;
        *this >> version;
        object.ReadAndWrite(*this, dirRead, version);
        return *this;
    }
    if (tag != tagBackReference)
        Fail("Invalid byte value");
    const indexed_pointer& record = Lookup(ReadIndex(*this));
    Persistent* earlier = record.GetPointer();
    if (!earlier)
        Fail("Indexed object pointer NULL");
    if (earlier == object.proxy)
        return *this;
    // The table holds proxies, so proxyOwner is the way back to the outer object whose value is
    // assigned.
    StreamProxy* proxy = dynamic_cast<StreamProxy*>(earlier);
    if (!proxy || !proxy->proxyOwner)
        Fail("PersistentByProxy proxyOwner is NULL");
    object.AssignFrom(proxy->proxyOwner);
    // AssignFrom may leave the object without a proxy, and SetPointer needs a real object to refer
    // to.
    if (object.proxy)
        record.SetPointer(*object.proxy);
    return *this;
}

iptstream& iptstream::operator>>(PersistentByProxy*& object) {
    signed char tag = ReadTag(*this);
    if (tag == tagNull) {
        object = nullptr;
        return *this;
    }
    if (tag == tagBackReference) {
        const indexed_pointer& record = Lookup(ReadIndex(*this));
        StreamProxy* proxy = dynamic_cast<StreamProxy*>(record.GetPointer());
        if (!proxy)
            Fail("Indexed object pointer NULL");
        if (!proxy->proxyOwner)
            Fail("PersistentByProxy proxyOwner is NULL");
        // A back reference creates nothing: both pointers end up at the one outer object.
        object = proxy->proxyOwner;
        record.AddReference(object->proxy);
        return *this;
    }
    if (tag != tagByPointer)
        Fail("Invalid byte value");
    unsigned index = ReadIndex(*this);
    std::string className;
    ReadString(className);
    const ClassRegistration& registration = Registered(className, homeLibrary);
    if (!registration.GetProxyFactory())
        Fail("Class has no proxy factory");
    object = registration.GetProxyFactory()();
    // Unlike in ReadPointer, the record is not marked as owned, so SetPointer will not delete this
    // proxy.
    indexed_pointer record(object->proxy, index);
    if (!table.insert(record).second)
        Fail("Invalid byte value");
    unsigned version;
    *this >> version;
    object->ReadAndWrite(*this, dirRead, version);
    return *this;
}

// ---- vectors of strings ----

optstream& operator<<(optstream& out, const std::vector<std::string>& v) {
    // The count takes four bytes and each string four more plus its text: {"a", "bc"} takes 4 + 5
    // + 6 = 15 bytes.
    out << static_cast<unsigned int>(v.size());
    for (const std::string& s : v)
        out.WriteString(s);
    return out;
}

iptstream& operator>>(iptstream& in, std::vector<std::string>& v) {
    unsigned int count;
    in >> count;
    // Each string takes at least its four length bytes.
    if (count > in.Remaining() / 4)
        throw std::runtime_error("Unexpected end of object stream");
    // Strings are appended and the vector is not cleared, so earlier entries stay in front.
    for (unsigned int i = 0; i < count; ++i) {
        std::string s;
        in.ReadString(s);
        v.push_back(std::move(s));
    }
    return in;
}
