// Language and error catalogs. Keys used for user-visible texts become the
// texts of one language; errors whose caption is a message key are
// cross-referenced to a message, an error code and a repair action.
#pragma once

#include "xml/textxml_api.h"

#include <map>
#include <set>
#include <string>
#include <utility>

// A declaration is enough, because the class is used here by reference only.
class JvrError;

// Orders pairs by their first member only.
struct paircomparefirst {
    template <class Pair>
    bool operator()(const Pair& a, const Pair& b) const {
        // ("a", "x") and ("a", "y") count as the same element, so a table holds one text for each
        // key and can be searched with an empty text.
        return a.first < b.first;
    }
};

// (key, text); entries never move once added.
using TranslationEntry = std::pair<std::string, std::string>;
using TranslationTable = std::set<TranslationEntry, paircomparefirst>;

namespace xmlerr {

// One error record of a test. It owns its code but only points to its message and repair, so the
// tables that hold those entries must outlive it.
class TEXTXML_API Error {
public:
    Error() = default;
    // A copy points to the same entries as the original, which lets records be copied into sets
    // without new look-ups.
    Error(const Error& other) = default;
    Error(const TranslationEntry* message, const TranslationEntry* repair, const std::string& code);

    const std::string& GetMessage() const;
    const std::string& GetRepair() const;
    const std::string& GetCode() const { return code; }
    const TranslationEntry* MessageEntry() const { return message; }

    // Entries leave the untranslated table when a catalog supplies them.
    void Repoint(const TranslationEntry* from, const TranslationEntry* to) const;

    bool operator<(const Error& other) const;

    static const std::string emptyString;

private:
    // Mutable because elements of a std::set are const, yet Repoint has to redirect them where
    // they are.
    mutable const TranslationEntry* message = nullptr;
    mutable const TranslationEntry* repair = nullptr;
    std::string code;
};

// The errors of one named test, with at most one record for each message key.
class TEXTXML_API Test {
public:
    explicit Test(const std::string& name) : name(name) {}
    Test(const Test& other) = default;
    ~Test() = default;

    const std::string& GetName() const { return name; }
    const Error* FindError(const std::string& key) const;
    // A second record with an equal message key is dropped, even if its repair or code differs.
    void AddError(const Error& error) { errors.insert(error); }
    void Repoint(const TranslationEntry* from, const TranslationEntry* to) const;

    bool operator<(const Test& other) const { return name < other.name; }

private:
    std::string name;
    std::set<Error> errors;
};

// The tests of one device class. Copying it copies its tests and their errors, but not the texts
// they point to.
class TEXTXML_API Device {
public:
    explicit Device(const std::string& className) : className(className) {}
    Device(const Device& other) = default;
    ~Device() = default;

    const std::string& GetClassName() const { return className; }
    const Test* FindTest(const std::string& name) const;
    // Stores a copy, so errors have to be added to the test beforehand; a repeated test name is
    // ignored.
    void AddTest(const Test& test) { tests.insert(test); }
    void Repoint(const TranslationEntry* from, const TranslationEntry* to) const;

    bool operator<(const Device& other) const { return className < other.className; }

private:
    std::string className;
    std::set<Test> tests;
};

}  // namespace xmlerr

// Owns the tables and everything that points into them. It takes no lock itself, so callers must
// keep changes apart from look-ups.
class TEXTXML_API StringTranslator {
public:
    using Bindings = std::map<std::string, const TranslationEntry*>;
    using Binding = Bindings::value_type;

    StringTranslator() = default;
    virtual ~StringTranslator();

    void Initialize(const std::string& languageCode);
    void AddCatalog(const std::string& baseName);
    std::string Translate(const std::string& key) const;
    void JvrErrorCrossRef(JvrError& error, const std::string& deviceClass, const std::string& testName) const;
    // The reference follows the member: after another Initialize it reads the new code.
    const std::string& GetLanguageCode() const { return languageCode; }

    const TranslationEntry* FindTranslation(const std::string& key) const;
    const TranslationEntry* AddUntranslatedMessage(const std::string& key);
    const Binding* AddErrorRepair(const std::string& name, const std::string& key);
    const Binding* AddErrorMessage(const std::string& name, const std::string& key);
    // Null when the name has no binding; an untranslated binding gives an entry with an empty text
    // instead.
    const TranslationEntry* FindErrorRepair(const std::string& name) const;
    const TranslationEntry* FindErrorMessage(const std::string& name) const;
    const xmlerr::Device* AddDevice(const xmlerr::Device& device);
    const xmlerr::Device* FindDevice(const std::string& className) const;

private:
    void AddLanguageCatalog(const std::string& fileName);
    void AddErrorCatalog(const std::string& fileName);
    const Binding* Bind(Bindings& bindings, const std::string& name, const std::string& key);
    void Adopt(const TranslationEntry* untranslated, const TranslationEntry* translated);

    std::string languageCode;
    // A std::set never relocates its elements, which is what allows bindings and records to keep
    // plain pointers to them.
    TranslationTable translations;
    // Entries with an empty text that wait for a language catalog to supply their key.
    TranslationTable untranslated;
    // From the name used in error catalogs to an entry of either table above.
    Bindings repairs;
    Bindings messages;
    std::set<xmlerr::Device> devices;
};
