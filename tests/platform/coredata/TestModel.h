// A small general model for the object store's tests: notes with one attribute of every type
// and labels, many-to-many, with a unique key on notes and an ordered index.
#pragma once

#include <memory>
#include <string>

#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentStoreCoordinator.h"
#include "tests/support/TempContainer.h"

namespace pftest {

using namespace pf;

// Version 2 adds "size" (default 7) to Note.
inline std::shared_ptr<const ManagedObjectModel> notesModel(int version = 2) {
    // The builder is stateful: attributes, relations and indexes go to the entity named last, so
    // the order of the calls below matters.
    ManagedObjectModel::Builder b("Notes", version);
    b.entity("Note")
        .attribute("key", AttributeType::String, {}, true)
        .attribute("text", AttributeType::String, Value(""))
        .attribute("created", AttributeType::Date)
        .attribute("year", AttributeType::Integer16)
        .attribute("words", AttributeType::Integer64)
        .attribute("score", AttributeType::Double)
        .attribute("flagged", AttributeType::Boolean, Value(false))
        .attribute("meta", AttributeType::Transformable);
    if (version >= 2) {
        // This must stay before the Label entity is started, or "size" would be added to Label.
        b.attribute("size", AttributeType::Integer32, Value(7));
    }
    // Each side of the many-to-many relation names the other as its inverse: "labels" here and
    // "notes" on Label. Renaming one means changing both.
    b.toMany("labels", "Label", "notes").unique({"key"});
    // Fetches sorted by year (latest first) then key read their rows from here.
    b.orderedIndex({{"year", false}, {"key", true}});
    b.entity("Label")
        .attribute("name", AttributeType::String)
        .attribute("normalized", AttributeType::String)
        .attribute("count", AttributeType::Integer64)
        .toMany("notes", "Note", "labels");
    Error error;
    auto model = b.build(&error);
    // A failed build is recorded as a test failure, but the null model is still returned to the
    // caller.
    if (!model) {
        ADD_FAILURE() << error.debugDescription();
    }
    return model;
}

// A store file in a fresh temporary container.
class StoreFixture : public ::testing::Test {
  protected:
    // The path is the same throughout one test, so opening a second time reaches the same file,
    // for example with another model version.
    std::string path() const { return container_.rootPath() + "/Notes.sqlite"; }

    // The expectation does not end the test, so a caller can receive null after a failed open.
    std::shared_ptr<PersistentStoreCoordinator> open(int version = 2, StoreOptions options = {}) {
        Error error;
        auto store = PersistentStoreCoordinator::open(notesModel(version), path(), options, &error);
        EXPECT_TRUE(store) << error.debugDescription();
        return store;
    }

    // The note is only inserted into the context; saving is left to the test.
    static std::shared_ptr<ManagedObject> note(const std::shared_ptr<ManagedObjectContext>& context,
                                               const std::string& key,
                                               const std::string& text = "") {
        auto n = context->insertNewObject("Note");
        n->setValue(Value(key), "key");
        n->setValue(Value(text), "text");
        return n;
    }

    static std::shared_ptr<ManagedObject> label(
        const std::shared_ptr<ManagedObjectContext>& context, const std::string& name) {
        auto l = context->insertNewObject("Label");
        l->setValue(Value(name), "name");
        std::string lower = name;
        for (char& c : lower) {
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which a plain char can hold for bytes above 127. "Work" gives "work".
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        l->setValue(Value(lower), "normalized");
        return l;
    }

    // The "key" of every Note the context sees, in key order.
    static std::vector<std::string> keys(const std::shared_ptr<ManagedObjectContext>& context,
                                         PredicatePtr predicate = nullptr) {
        FetchRequest request("Note", std::move(predicate), {{"key", true}});
        Error error;
        auto rows = context->executeFetchRequest(request, &error);
        EXPECT_TRUE(rows) << error.debugDescription();
        std::vector<std::string> out;
        // After a failed fetch the loop runs over an empty list, so the caller gets no keys along
        // with the recorded failure.
        for (const auto& row : rows.value_or(std::vector<std::shared_ptr<ManagedObject>>{})) {
            Value key = row->valueForKey("key");
            // A key that holds no string is shown as "(nil)", so the row still counts in the
            // result.
            out.push_back(key.string() ? *key.string() : "(nil)");
        }
        return out;
    }

    vltest::TempContainer container_;
};

}  // namespace pftest
