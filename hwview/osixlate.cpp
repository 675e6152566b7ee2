// The caption translator of the resource document.
#include "hwview/osixlate.h"

#include "xml/StringTranslator.h"

namespace {

// Never destroyed: captions may be asked for until the process ends.
StringTranslator* translator = nullptr;

}  // namespace

void osixlate::InitializeTranslator(const std::string& language) {
    if (!translator)
        translator = new StringTranslator;
    translator->Initialize(language);
    translator->AddCatalog("pelvo");
}

std::string osixlate::TR(const std::string& key) { return translator ? translator->Translate(key) : key; }
