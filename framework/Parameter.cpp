/*
 * Describes test parameters as XML and hands them their values from a command. A ParameterList
 * holds plain pointers: ToXml collects the element of each parameter, and Parse later passes each
 * one the attribute that bears its name. Type, default value and the reading of the text come from
 * the subclasses.
 */
#include "framework/Parameter.h"

#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentList.h"
#include "xml/xmldef.h"

#include <utility>

static ClassRegistrar<ParameterList> ParameterListClassRegistrar;

Parameter::Parameter() = default;

// Inside the initialisers the inner names are the arguments, not the members; they are moved from,
// so a body added here must read the members.
Parameter::Parameter(std::string name, std::string caption, std::string description)
    : name(std::move(name)), caption(std::move(caption)), description(std::move(description)) {}

Parameter::Parameter(const Parameter& other) = default;

Parameter::~Parameter() = default;

void Parameter::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    StreamField(stream, dir, name);
    StreamField(stream, dir, caption);
    StreamField(stream, dir, description);
}

XmlObject Parameter::ToXml() {
    XmlObject element;
    element.SetTag(xmldef::parameter);
    element.AddAttribute(xmldef::name, name);
    element.AddAttribute(xmldef::caption, caption);
    element.AddAttribute(xmldef::description, description);
    element.AddAttribute(xmldef::type, GetType());
    element.AddAttribute(xmldef::defaultValue, GetDefaultValue());
    return element;
}

void Parameter::Set(std::string newName, std::string newCaption, std::string newDescription) {
    name = std::move(newName);
    caption = std::move(newCaption);
    description = std::move(newDescription);
}

ParameterList::ParameterList() = default;

// Parameters are not copied: a copy starts empty.
ParameterList::ParameterList(const ParameterList&) : Persistent() {}

ParameterList& ParameterList::operator=(const ParameterList&) {
    parameters.clear();
    return *this;
}

ParameterList::~ParameterList() = default;

// The pointer must not be null and must stay valid while the list is used, since Parse and ToXml
// follow it unchecked.
void ParameterList::Insert(Parameter* parameter) { parameters.push_back(parameter); }

// SetValue is called even when the command lacks the attribute, so each parameter must cope with
// empty text.
void ParameterList::Parse(XmlObject command) {
    for (Parameter* parameter : parameters)
        parameter->SetValue(command.GetAttributeValue(parameter->GetName(), ""));
}

XmlObject ParameterList::ToXml() const {
    XmlObject element;
    for (Parameter* parameter : parameters)
        element.AddObject(parameter->ToXml());
    return element;
}

void ParameterList::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    StreamPointerList<Parameter>(stream, dir, parameters,
                                 [this](Parameter* parameter) { parameters.push_back(parameter); });
}

Persistent* ParameterList::CopyFromPointer(const Persistent* other) {
    // A copy of a list is empty, so copying from another list empties this one.
    const ParameterList* source = dynamic_cast<const ParameterList*>(other);
    if (source && source != this)
        parameters.clear();
    // Returns the source, not this list; null means that other was null or no ParameterList, and
    // this list is then unchanged.
    return const_cast<ParameterList*>(source);
}
