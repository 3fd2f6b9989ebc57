/*
 * Gives each test a fresh workbench design and releases it afterwards. Derived fixtures reach the
 * design and its root component through protected accessors and may switch the design type before
 * they import.
 */
#pragma once
// An empty workbench design with its root component, for the import tests.
#include <gtest/gtest.h>

#include "platform/api/design.hpp"
#include "platform/workbench/design.hpp"

class BuilderDesignFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    design_ = platform::workbench::WorkbenchDesign::create();
    root_ = design_->rootComponent();
    // A fatal failure here makes gtest skip the test body, so tests can use root() unchecked.
    ASSERT_TRUE(root_);
  }
  void TearDown() override {
    root_.reset();
    design_.reset();
  }
  platform::Ptr<platform::Component> root() const { return root_; }
  platform::Ptr<platform::Design> design() const { return design_; }
  void set_design_type(platform::DesignTypes t) { design_->designType(t); }

 private:
  platform::Ptr<platform::workbench::WorkbenchDesign> design_;
  platform::Ptr<platform::Component> root_;
};
