#include "base/owned.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sorvane {
namespace {

// A C-style object whose release is recorded, as a library's free function would end it.
struct Thing {
  std::string name;
};
std::vector<std::string> released;
void release_thing(Thing* thing) {
  released.push_back(thing->name);
  delete thing;
}
// A C function that answers through an argument, as GLib's GError** and libgit2's out pointers do.
bool make_thing(const char* name, Thing** out) {
  if (name == nullptr) return false;
  *out = new Thing{name};
  return true;
}
using ThingOwner = Owned<Thing, release_thing>;

struct OwnedThings : ::testing::Test {
  void SetUp() override { released.clear(); }
};

TEST_F(OwnedThings, AnOwnerReleasesItsObjectOnceWhenItGoesAndAnEmptyOneReleasesNothing) {
  {
    ThingOwner first(new Thing{"first"});
    ThingOwner moved = std::move(first);
    ThingOwner empty;
    EXPECT_FALSE(first);
    EXPECT_EQ(moved->name, "first");
  }
  EXPECT_EQ(released, std::vector<std::string>{"first"});
}

TEST_F(OwnedThings, AnOwnerHandedOutReleasesWhatItHeldAndOwnsWhatTheFunctionLeaves) {
  ThingOwner owner(new Thing{"before"});
  ASSERT_TRUE(make_thing("made", out_param(owner)));
  EXPECT_EQ(released, std::vector<std::string>{"before"});
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->name, "made");

  // A function that fails and leaves nothing leaves the owner empty.
  EXPECT_FALSE(make_thing(nullptr, out_param(owner)));
  EXPECT_FALSE(owner);
  EXPECT_EQ(released, (std::vector<std::string>{"before", "made"}));
}

}  // namespace
}  // namespace sorvane
