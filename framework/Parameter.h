// Typed test parameters: each describes itself in the test's XML and takes
// its value from the attribute of the runTest command that bears its name.
#pragma once

#include "xml/Persistent.h"
#include "xml/XmlObject.h"

#include <string>
#include <vector>

class Parameter : public Persistent {
public:
    Parameter();
    Parameter(std::string name, std::string caption, std::string description);
    Parameter(const Parameter& other);
    ~Parameter() override;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;

    // <parameter name caption description type defaultValue/>
    virtual XmlObject ToXml();
    // Takes the value text from a command.
    virtual void SetValue(const std::string& value) = 0;
    virtual void Set(std::string name, std::string caption, std::string description);
    virtual std::string GetDefaultValue() = 0;
    virtual std::string GetType() = 0;

    std::string GetName() const { return name; }
    std::string GetCaption() const { return caption; }
    std::string GetDescription() const { return description; }
    void SetName(std::string text) { name = std::move(text); }
    void SetCaption(std::string text) { caption = std::move(text); }
    void SetDescription(std::string text) { description = std::move(text); }

private:
    std::string name;
    std::string caption;
    std::string description;
};

// The parameters of one test, in insertion order. The list does not own
// them, and a copy of a list starts empty.
class ParameterList : public Persistent {
public:
    ParameterList();
    ParameterList(const ParameterList& other);
    ParameterList& operator=(const ParameterList& other);
    ~ParameterList() override;

    void Insert(Parameter* parameter);
    // Hands each parameter the command's attribute of its name (empty when
    // the attribute is missing).
    void Parse(XmlObject command);
    // A tagless element holding each parameter's element.
    XmlObject ToXml() const;
    bool UnitTest() { return true; }

    const std::vector<Parameter*>& GetParameters() const { return parameters; }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "ParameterList"; }
    Persistent* CreateCopy() const override { return new ParameterList(); }

private:
    std::vector<Parameter*> parameters;
};
