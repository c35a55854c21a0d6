// The window tests' private X server: it must not reset between two of their short-lived clients,
// or a program connecting during the reset is dropped.
#include <gtest/gtest.h>

#include "x_server.hpp"

using namespace apps_test;

namespace {

TEST(XServer, TheLastClientLeavingDoesNotResetIt) {
  ASSERT_EQ(shell_output("for p in Xvfb xdotool; do command -v $p; done | wc -l"), "2\n")
      << "Xvfb and xdotool are needed (scripts/setup installs them)";
  XServer x;
  ASSERT_TRUE(x.running());
  const std::string xenv = "DISPLAY=" + x.display() + " ";
  // A reset clears the root window's properties, its name among them. Each xdotool call is the
  // server's only client, so its end is the moment a reset would come.
  const std::string root = shell_output(xenv + "xdotool search --maxdepth 0 --name '' | head -1");
  ASSERT_FALSE(root.empty());
  shell_output(xenv + "xdotool set_window --name kavra-kept " + root);
  for (int i = 0; i < 3; ++i) shell_output(xenv + "xdotool getdisplaygeometry");
  EXPECT_EQ(shell_output(xenv + "xdotool search --maxdepth 0 --name '^kavra-kept$'"), root);
}

}  // namespace
