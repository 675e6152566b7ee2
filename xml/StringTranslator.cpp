/*
 * Loads XML catalogs into lookup tables and answers two kinds of query from them: the text for a
 * key, and the message, code and repair action for an error. Initialize empties the tables and
 * sets the language; catalogs are added after it. Bindings and error records hold pointers to
 * table entries instead of copies of the text. A key bound before its translation is known gets an
 * entry in a waiting table, and a language catalog that later supplies the key moves those
 * pointers to the new entry.
 */
#include "xml/StringTranslator.h"

#include "xml/JvrError.h"
#include "xml/XmlObject.h"

#include <algorithm>
#include <cctype>

namespace xmlerr {

// The getters return references, so the answer for a missing entry has to be an object that
// outlives the call.
const std::string Error::emptyString;

namespace {

// An entry waiting for its translation has an empty text, so its key stands in: ("disk.fail", "")
// reads as "disk.fail". A null entry reads as the empty string.
const std::string& TextOrKey(const TranslationEntry* entry) {
    if (!entry)
        return Error::emptyString;
    return entry->second.empty() ? entry->first : entry->second;
}

}  // namespace

Error::Error(const TranslationEntry* message, const TranslationEntry* repair, const std::string& code)
    : message(message), repair(repair), code(code) {}

const std::string& Error::GetMessage() const { return TextOrKey(message); }

const std::string& Error::GetRepair() const { return TextOrKey(repair); }

// Changes records in place inside a std::set. That keeps the set's order intact because both
// entries carry the same key, and the key is what records with a message are ordered by.
void Error::Repoint(const TranslationEntry* from, const TranslationEntry* to) const {
    if (message == from)
        message = to;
    // Tested separately from the message, since one entry can serve as both when the two names are
    // bound to the same key.
    if (repair == from)
        repair = to;
}

// Records with a message order by its key; one without orders by pointer,
// so it comes before every record that has one.
bool Error::operator<(const Error& other) const {
    if (message && other.message)
        return message->first < other.message->first;
    // Two records without a message compare equal here, so a test's set keeps just the first of
    // them.
    return message < other.message;
}

// The search goes by message key, not by translated text, so the result is the same in every
// language. The returned pointer refers into this test's set.
const Error* Test::FindError(const std::string& key) const {
    // A local entry is enough for the probe: the comparison reads its key, and nothing keeps its
    // address after the search.
    TranslationEntry probe(key, "");
    auto found = errors.find(Error(&probe, nullptr, ""));
    return found == errors.end() ? nullptr : &*found;
}

void Test::Repoint(const TranslationEntry* from, const TranslationEntry* to) const {
    for (const Error& error : errors)
        error.Repoint(from, to);
}

const Test* Device::FindTest(const std::string& name) const {
    // Tests are ordered by name alone, so one without errors serves as the search key.
    auto found = tests.find(Test(name));
    return found == tests.end() ? nullptr : &*found;
}

void Device::Repoint(const TranslationEntry* from, const TranslationEntry* to) const {
    for (const Test& test : tests)
        test.Repoint(from, to);
}

}  // namespace xmlerr

StringTranslator::~StringTranslator() = default;

// Also invalidates every pointer that the Find and Add methods gave out earlier. Catalogs loaded
// before this call have to be added again.
void StringTranslator::Initialize(const std::string& code) {
    // What points into a table goes before that table.
    messages.clear();
    repairs.clear();
    devices.clear();
    untranslated.clear();
    translations.clear();
    languageCode = code;
}

namespace {

// The catalog's document; a missing or empty file gives an empty one.
XmlObject LoadCatalog(const std::string& fileName) {
    XmlObject document;
    document.LoadFromFile(fileName, false, false, -1);
    return document;
}

const XmlObject* FirstChild(const XmlObject& element, const char* tag) {
    // A result of 0 from CompareTag means that the tag matches. The pointer returned belongs to
    // the element's document, so it must not be used after that document is gone.
    for (const XmlObject* child = element.BeginObjects(); child != element.EndObjects(); ++child)
        if (child->CompareTag(tag) == 0)
            return child;
    return nullptr;
}

// A language code names a catalog file beside the base name: one with a
// character outside a plain name (a slash, a dot) would name another file,
// so such a code has no language catalog.
bool PlainLanguageCode(const std::string& code) {
    // An empty code passes, as all_of is true for an empty range; base name "texts" then gives
    // "texts..xml". The lambda takes unsigned char because isalnum is undefined for negative
    // values.
    return std::all_of(code.begin(), code.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

}  // namespace

// With base name "disk" and language "de" this reads "disk.de.xml" and then "disk.err.xml". With
// the language file first, the error file's keys can bind directly to their translations. A
// refused language code still leaves the error file to be read.
void StringTranslator::AddCatalog(const std::string& baseName) {
    if (PlainLanguageCode(languageCode))
        AddLanguageCatalog(baseName + "." + languageCode + ".xml");
    AddErrorCatalog(baseName + ".err.xml");
}

void StringTranslator::AddLanguageCatalog(const std::string& fileName) {
    XmlObject catalog = LoadCatalog(fileName);
    for (const XmlObject* entry = catalog.BeginObjects(); entry != catalog.EndObjects(); ++entry) {
        const XmlObject* key = FirstChild(*entry, "key");
        const XmlObject* value = FirstChild(*entry, "value");
        // An entry needs both children; one that lacks either is skipped and the rest of the file
        // is still read.
        if (!key || !value)
            continue;
        auto added = translations.insert(TranslationEntry(key->GetContent(), value->GetContent()));
        if (!added.second)
            continue;  // the first definition of a key wins
        auto waiting = untranslated.find(TranslationEntry(key->GetContent(), ""));
        if (waiting != untranslated.end()) {
            // The waiting entry is erased after the move, because until then bindings and error
            // records still point to it.
            Adopt(&*waiting, &*added.first);
            untranslated.erase(waiting);
        }
    }
}

// Everything bound to an untranslated key moves to its new translation.
void StringTranslator::Adopt(const TranslationEntry* from, const TranslationEntry* to) {
    // Walks all bindings and all device records, a cost paid for each key that was waiting when
    // its translation arrived.
    for (Bindings* bindings : {&repairs, &messages})
        for (auto& binding : *bindings)
            if (binding.second == from)
                binding.second = to;
    for (const xmlerr::Device& device : devices)
        device.Repoint(from, to);
}

// Names link the parts of the file. If message "M1" has the content "disk.fail", an error that
// refers to "M1" gets the entry with key "disk.fail", and an error captioned "disk.fail" later
// finds that record.
void StringTranslator::AddErrorCatalog(const std::string& fileName) {
    XmlObject catalog = LoadCatalog(fileName);
    // Repairs first, then messages, then devices, whatever their order in
    // the file, so that error records see every binding of their file.
    for (const XmlObject* e = catalog.BeginObjects(); e != catalog.EndObjects(); ++e)
        if (e->CompareTag("repair") == 0 && !e->GetContent().empty())
            AddErrorRepair(e->GetAttributeValue("name", ""), e->GetContent());
    for (const XmlObject* e = catalog.BeginObjects(); e != catalog.EndObjects(); ++e)
        if (e->CompareTag("message") == 0 && !e->GetContent().empty())
            AddErrorMessage(e->GetAttributeValue("name", ""), e->GetContent());
    for (const XmlObject* d = catalog.BeginObjects(); d != catalog.EndObjects(); ++d) {
        if (d->CompareTag("device") != 0)
            continue;
        // Built completely before it is added, since elements of a std::set are const and
        // AddDevice stores a copy.
        xmlerr::Device device(d->GetAttributeValue("class", ""));
        for (const XmlObject* t = d->BeginObjects(); t != d->EndObjects(); ++t) {
            if (t->CompareTag("test") != 0)
                continue;
            xmlerr::Test test(t->GetAttributeValue("name", ""));
            for (const XmlObject* e = t->BeginObjects(); e != t->EndObjects(); ++e) {
                if (e->CompareTag("error") != 0)
                    continue;
                // A name without a binding gives a null pointer, and the record then reports an
                // empty text for that part.
                test.AddError(xmlerr::Error(FindErrorMessage(e->GetAttributeValue("message", "")),
                                            FindErrorRepair(e->GetAttributeValue("repair", "")),
                                            e->GetAttributeValue("code", "")));
            }
            device.AddTest(test);
        }
        AddDevice(device);
    }
}

// Works on a copy, so the table keeps its apostrophes. The replacement applies to an unknown key
// as well: "can't" comes back as "can`t".
std::string StringTranslator::Translate(const std::string& key) const {
    const TranslationEntry* entry = FindTranslation(key);
    std::string text = entry ? entry->second : key;
    std::replace(text.begin(), text.end(), '\'', '`');
    return text;
}

void StringTranslator::JvrErrorCrossRef(JvrError& error, const std::string& deviceClass,
                                        const std::string& testName) const {
    const xmlerr::Device* device = FindDevice(deviceClass);
    const xmlerr::Test* test = device ? device->FindTest(testName) : nullptr;
    // The caption is the message key at this point. It is replaced by the text below, so the
    // look-up has to come first.
    const xmlerr::Error* record = test ? test->FindError(error.GetCaption()) : nullptr;
    if (!record)
        return;
    std::string message = record->GetMessage();
    std::string code = record->GetCode();
    std::string repair = record->GetRepair();
    // Each part that is empty leaves the error's own value as it was; a record without a repair
    // action does not erase one already set.
    if (!message.empty())
        error.SetCaption(message);
    if (!code.empty())
        error.SetErrorCode(code);
    if (!repair.empty())
        error.SetRepairAction(repair);
}

const TranslationEntry* StringTranslator::FindTranslation(const std::string& key) const {
    auto found = translations.find(TranslationEntry(key, ""));
    return found == translations.end() ? nullptr : &*found;
}

const TranslationEntry* StringTranslator::AddUntranslatedMessage(const std::string& key) {
    // An insert of a known key returns the existing entry, so all names bound to that key share it
    // and are moved together.
    return &*untranslated.insert(TranslationEntry(key, "")).first;
}

// Prefers a translation and falls back to a waiting entry, so a new binding is never null.
const StringTranslator::Binding* StringTranslator::Bind(Bindings& bindings, const std::string& name,
                                                        const std::string& key) {
    auto bound = bindings.find(name);
    if (bound != bindings.end())
        return &*bound;  // the first binding of a name wins
    const TranslationEntry* entry = FindTranslation(key);
    if (!entry)
        entry = AddUntranslatedMessage(key);
    return &*bindings.emplace(name, entry).first;
}

const StringTranslator::Binding* StringTranslator::AddErrorRepair(const std::string& name, const std::string& key) {
    return Bind(repairs, name, key);
}

const StringTranslator::Binding* StringTranslator::AddErrorMessage(const std::string& name, const std::string& key) {
    return Bind(messages, name, key);
}

const TranslationEntry* StringTranslator::FindErrorRepair(const std::string& name) const {
    auto found = repairs.find(name);
    return found == repairs.end() ? nullptr : found->second;
}

const TranslationEntry* StringTranslator::FindErrorMessage(const std::string& name) const {
    auto found = messages.find(name);
    return found == messages.end() ? nullptr : found->second;
}

// A device class that is already known keeps its first record; the tests of the later one are not
// merged into it.
const xmlerr::Device* StringTranslator::AddDevice(const xmlerr::Device& device) {
    return &*devices.insert(device).first;
}

const xmlerr::Device* StringTranslator::FindDevice(const std::string& className) const {
    auto found = devices.find(xmlerr::Device(className));
    return found == devices.end() ? nullptr : &*found;
}
