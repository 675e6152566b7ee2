// Binary object streams: a graph of Persistent objects is written once per
// object (later occurrences become back-references to the object's stream
// index), so shared pointers and cycles survive a round trip.
//
// Byte layout, little-endian, fixed widths on every platform:
//   int, unsigned int, unsigned long: 4 bytes; unsigned short: 2;
//   char, unsigned char, bool: 1;
//   string: 4-byte length, then the bytes (no terminator);
//   object: tag byte (0 null, 1 back-reference, 2 first by reference,
//           3 first by pointer) then index [class name] version data.
#pragma once

#include "xml/textxml_api.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

class ptstream;
class PersistentByProxy;

// Mode argument of ReadAndWrite.
enum direction { dirRead = 0, dirWrite = 1 };

class TEXTXML_API Persistent {
public:
    virtual ~Persistent() = default;
    virtual unsigned Version() const;
    virtual void ReadAndWrite(ptstream& stream, direction dir, unsigned version) = 0;
    virtual Persistent* CopyFromPointer(const Persistent* other) = 0;
    virtual const char* GetRealClassName() const = 0;
    virtual Persistent* CreateCopy() const = 0;
};

// One object known to a stream. The stream may fill pointer variables of
// any Persistent-derived type with the object; each is kept with the
// function that stores a Persistent* into it with the right conversion.
class TEXTXML_API indexed_pointer {
public:
    using Assigner = void (*)(void* variable, Persistent* object);

    indexed_pointer(Persistent*& var, unsigned index);
    explicit indexed_pointer(unsigned index);
    indexed_pointer(const indexed_pointer& other);
    virtual ~indexed_pointer();

    Persistent*& GetPointer() const { return pointer; }
    unsigned GetIndex() const { return index; }
    bool operator<(const indexed_pointer& other) const { return index < other.index; }

    struct by_address {
        bool operator()(const indexed_pointer& a, const indexed_pointer& b) const {
            return reinterpret_cast<std::uintptr_t>(a.pointer) < reinterpret_cast<std::uintptr_t>(b.pointer);
        }
    };

    void AddReference(Persistent*& var) const;
    // Records a variable of another pointer type that now holds the object.
    void AddReference(void* variable, Assigner assign) const;
    // Replaces the recorded object by `object`: every recorded variable is
    // pointed at it and the object held so far is deleted when the stream
    // created it.
    void SetPointer(Persistent& object) const;
    void SetOwned(bool owned) const { streamOwned = owned; }

private:
    struct Reference {
        void* variable;
        Assigner assign;
    };
    mutable Persistent* pointer;
    unsigned index;
    mutable std::vector<Reference> references;
    mutable bool streamOwned = false;
};

class TEXTXML_API ptstream {
public:
    virtual ~ptstream();
};

class TEXTXML_API optstream : public ptstream {
public:
    explicit optstream(const char* fileName);
    ~optstream() override;
    void close();
    bool good() const { return file.good(); }
    // Whether the object was already written to this stream.
    bool Contains(const Persistent* object) const;

    optstream& operator<<(int v);
    optstream& operator<<(unsigned int v);
    optstream& operator<<(unsigned long v);
    optstream& operator<<(unsigned short v);
    optstream& operator<<(char v);
    optstream& operator<<(unsigned char v);
    optstream& operator<<(bool v);
    optstream& operator<<(const std::string& v) {
        WriteString(v);
        return *this;
    }
    // A C string would otherwise silently become a bool.
    optstream& operator<<(const char* v) = delete;

    void WriteString(const std::string& text);
    void WriteString(const char* text);

    optstream& operator<<(const Persistent& object);
    optstream& operator<<(const Persistent* object);
    optstream& operator<<(const PersistentByProxy& object);
    optstream& operator<<(const PersistentByProxy* object);

    template <class T>
    void WritePrimitive(const T& value);

private:
    void WriteBytes(const void* data, std::size_t size);
    void WriteUnsigned(std::uint64_t value, unsigned width);
    // Looks the identity up; when new, records it and returns true.
    bool Record(const Persistent* identity, unsigned& index);
    template <class Object>
    void WriteObject(const Persistent* identity, const Object& object, bool byPointer);

    std::ofstream file;
    std::set<indexed_pointer, indexed_pointer::by_address> table;
};

class TEXTXML_API iptstream : public ptstream {
public:
    explicit iptstream(const char* fileName);
    ~iptstream() override;
    void close();
    // Bytes not yet read.
    std::uint64_t Remaining() const { return size - position; }

    iptstream& operator>>(int& v);
    iptstream& operator>>(unsigned int& v);
    iptstream& operator>>(unsigned long& v);
    iptstream& operator>>(unsigned short& v);
    iptstream& operator>>(char& v);
    iptstream& operator>>(unsigned char& v);
    iptstream& operator>>(bool& v);
    iptstream& operator>>(std::string& v) {
        ReadString(v);
        return *this;
    }

    void ReadString(std::string& text);
    // Reads a string into a caller's buffer of `capacity` bytes and
    // terminates it; a string that does not fit raises an error.
    void ReadString(char* buffer, std::size_t capacity);

    iptstream& operator>>(Persistent& object);
    iptstream& operator>>(Persistent*& object);
    iptstream& operator>>(PersistentByProxy& object);
    iptstream& operator>>(PersistentByProxy*& object);

    // Pointer read into a variable of a derived type.
    template <class T>
    typename std::enable_if<std::is_base_of<Persistent, T>::value && !std::is_same<Persistent, T>::value,
                            iptstream&>::type
    operator>>(T*& object) {
        ReadPointer(
            &object, [](void* var, Persistent* p) { *static_cast<T**>(var) = p ? dynamic_cast<T*>(p) : nullptr; },
            [](Persistent* p) { return p == nullptr || dynamic_cast<T*>(p) != nullptr; });
        return *this;
    }

    template <class T>
    void ReadPrimitive(T& value);

    // The library whose registrations the stream's class names find first
    // (a component restoring its own objects); null for none.
    void SetHomeLibrary(const void* library) { homeLibrary = library; }

private:
    using Accepts = bool (*)(Persistent*);
    void ReadPointer(void* variable, indexed_pointer::Assigner assign, Accepts accepts);
    void ReadBytes(void* data, std::size_t size);
    std::uint64_t ReadUnsigned(unsigned width);
    const indexed_pointer& Lookup(unsigned index);

    std::ifstream file;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::set<indexed_pointer> table;
    const void* homeLibrary = nullptr;
};

// The stand-in through which a PersistentByProxy is streamed.
class TEXTXML_API StreamProxy : public Persistent {
public:
    StreamProxy() = default;
    StreamProxy(const StreamProxy& other) = default;
    StreamProxy& operator=(const StreamProxy& other) = default;

    void ReadAndWrite(ptstream&, direction, unsigned) override {}
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "StreamProxy"; }
    Persistent* CreateCopy() const override { return new StreamProxy(); }

    PersistentByProxy* proxyOwner = nullptr;
};

// An object streamed without deriving from Persistent; the streams know it
// by its proxy.
class TEXTXML_API PersistentByProxy {
public:
    Persistent* proxy = nullptr;

    virtual ~PersistentByProxy();
    virtual unsigned Version() const { return 0; }
    virtual void ReadAndWrite(ptstream& stream, direction dir, unsigned version) = 0;
    virtual void AssignFrom(const PersistentByProxy* other) = 0;
    virtual PersistentByProxy* CreateProxyCopy() const = 0;
    virtual const char* GetRealClassName() const = 0;
};

// Streams one field in the direction of the call: reading needs an
// iptstream, writing an optstream; the other kind raises std::bad_cast.
template <class T>
void StreamField(ptstream& stream, direction dir, T& field) {
    if (dir == dirRead)
        dynamic_cast<iptstream&>(stream) >> field;
    else
        dynamic_cast<optstream&>(stream) << field;
}

// Atomic fields stream their current value; a read stores the value read.
template <class T>
void StreamField(ptstream& stream, direction dir, std::atomic<T>& field) {
    T value = field.load();
    StreamField(stream, dir, value);
    if (dir == dirRead)
        field.store(value);
}

// Pointer fields are written by pointer and read back into the same variable.
template <class T>
void StreamPointer(ptstream& stream, direction dir, T*& field) {
    if (dir == dirRead)
        dynamic_cast<iptstream&>(stream) >> field;
    else
        dynamic_cast<optstream&>(stream) << static_cast<const T*>(field);
}

// Vectors of strings, attributes and elements: count, then each element.
TEXTXML_API optstream& operator<<(optstream& out, const std::vector<std::string>& v);
TEXTXML_API iptstream& operator>>(iptstream& in, std::vector<std::string>& v);
class XmlAttribute;
class XmlObject;
TEXTXML_API optstream& operator<<(optstream& out, const std::vector<XmlAttribute>& v);
TEXTXML_API iptstream& operator>>(iptstream& in, std::vector<XmlAttribute>& v);
TEXTXML_API optstream& operator<<(optstream& out, const std::vector<XmlObject>& v);
TEXTXML_API iptstream& operator>>(iptstream& in, std::vector<XmlObject>& v);
