#pragma once
// The format-neutral tagged persistence interfaces. An object writes a tree of
// tagged elements to an IDataWriter and reads the same tree back from an
// IDataReader; the XML form and the binary tag stream implement both.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class ITagLookUpTableBase;
class ITagLookUpTable;
class IDataWriter;
class IDataReader;

// Error codes of the readers.
enum : int32_t {
    kDataErrorNone = 0,
    kDataErrorTruncated = 2,  // the data ended where a token was expected
    kDataErrorNoTable = 3,    // a callback without a usable tag table
    kDataErrorTooDeep = 4,    // elements nested deeper than the readers allow
};

// Deepest nesting of elements that a reader follows into callbacks; deeper
// input is refused, so hostile data cannot exhaust the stack.
inline constexpr size_t kMaxDataNesting = 256;

class IParserTableHolder {
public:
    // The object's table; the argument is always 0.
    virtual ITagLookUpTableBase* GetTable(int which) = 0;

protected:
    ~IParserTableHolder() = default;
};

class IDataWriterCallback : public virtual IParserTableHolder {
public:
    virtual void Write(IDataWriter& writer) = 0;

protected:
    ~IDataWriterCallback() = default;
};

class IDataReaderCallback : public virtual IParserTableHolder {
public:
    // tag: the id of the element just opened, -1 for a name the table does not
    // know, -2 when the reader met text instead of an element.
    virtual void OnElement(IDataReader& reader, int32_t tag) = 0;

protected:
    ~IDataReaderCallback() = default;
};

// The stack of opaque pointers that callers push around nested reads and writes
// to pass information down to objects that cannot otherwise reach it. Popping
// or reading the top of an empty stack is a caller error (std::invalid_argument).
class CDataContextStack {
public:
    bool HasContext() const { return !m_stack.empty(); }
    void PushContext(void* context) { m_stack.push_back(context); }
    void* PopContext();
    void* TopContext() const;

private:
    std::vector<void*> m_stack;
};

class IDataWriter : public CDataContextStack {
public:
    virtual ~IDataWriter() = default;
    virtual void BeginElement(int32_t tag) = 0;
    virtual void EndElement() = 0;
    virtual void WriteObject(IDataWriterCallback& object) = 0;
    virtual void WriteRaw(const void* bytes, int32_t length) = 0;
    virtual void WriteWideText(std::u16string_view text) = 0;
    virtual void WriteText(std::string_view text) = 0;
    virtual void WriteDouble(double value) = 0;
    virtual void WriteUInt32(uint32_t value) = 0;
    virtual void WriteUInt64(uint64_t value) = 0;
    virtual void WriteInt32(int32_t value) = 0;
    virtual void WriteInt64(int64_t value) = 0;
};

class IDataReader : public CDataContextStack {
public:
    virtual ~IDataReader() = default;
    // True when the next token ends the element being read (and consumes it).
    // A reader in error always answers true, so reading loops end.
    virtual bool AtEnd() = 0;
    // Reads one element into the callback (which may be null), then skips what
    // the callback left of it. False when the reader is in error.
    virtual bool ReadElement(IDataReaderCallback* callback) = 0;
    virtual bool IsEmptyElement() const = 0;
    virtual size_t Position() const = 0;
    virtual size_t LengthFrom(size_t position) const = 0;
    // Replaces dest with the bytes from position up to the current position.
    virtual void CopyFrom(std::string& dest, size_t position) const = 0;
    virtual void SetError(int32_t error) = 0;
    virtual int32_t GetError() const = 0;

    // Value reads. The strings are owned by the reader and valid until the next read.
    virtual const std::string& ReadTextToken() = 0;
    virtual const std::u16string& ReadWideTextToken() = 0;
    const char* ReadText() { return ReadTextToken().c_str(); }
    const char16_t* ReadWideText() { return ReadWideTextToken().c_str(); }
    virtual double ReadDouble() = 0;
    virtual uint32_t ReadUInt32() = 0;
    virtual uint64_t ReadUInt64() = 0;
    int32_t ReadInt32() { return static_cast<int32_t>(ReadUInt32()); }
    int64_t ReadInt64() { return static_cast<int64_t>(ReadUInt64()); }

    // Reads every element up to the end of the enclosing one into the callback.
    void ReadChildren(IDataReaderCallback* callback);
};

// The table of a callback as the readers and writers need it, or null.
ITagLookUpTable* TableOf(IParserTableHolder& holder);
