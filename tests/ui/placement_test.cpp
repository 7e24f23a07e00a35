/*
 * Checks that a widget put into a column layout ends up visible and sized, whatever was hidden,
 * shown or taken out before. Each row runs its steps on a fresh parent, layout and label, and one
 * shared test body then judges the result. The same body goes on to take the label out and stack
 * it again while the parent is on screen, so each row covers that later round trip too.
 */
#include "ui/placement.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QLabel>
#include <QWidget>
#include <functional>

namespace qn {
namespace {

// A parent with a column layout and one label in it, built as the window builds its widgets.
struct Column {
    // The parent owns the layout and the label through Qt's object tree, so neither is deleted
    // here. It must stay the first member, because the two initializers below use its address.
    QWidget parent;
    QVBoxLayout* box = new QVBoxLayout(&parent);
    QLabel* label = new QLabel(QStringLiteral("text"), &parent);
};

struct PlacementRow {
    const char* rule;
    std::function<void(Column&)> steps;  // ends with the parent shown
};

class PlacementTest : public ::testing::TestWithParam<PlacementRow> {};

TEST_P(PlacementTest, PlacedWidgetIsShownWithItsParentAndLaidOut) {
    Column c;
    GetParam().steps(c);
    ASSERT_TRUE(c.parent.isVisible());
    EXPECT_TRUE(c.label->isVisible());
    EXPECT_TRUE(is_placed(c.label));
    EXPECT_GT(c.label->width(), 0) << "laid out in its parent";
    // Taken out once shown, it is hidden and no longer placed; placed again, it is back.
    take_out(c.label);
    EXPECT_FALSE(c.label->isVisible());
    EXPECT_FALSE(is_placed(c.label));
    stack(c.box, c.label);
    EXPECT_TRUE(c.label->isVisible());
    EXPECT_TRUE(is_placed(c.label));
}

INSTANTIATE_TEST_SUITE_P(Placement, PlacementTest,
                         ::testing::Values(PlacementRow{"never_hidden_placed_before_the_parent_shows",
                                                        [](Column& c) {
                                                            stack(c.box, c.label);
                                                            c.parent.show();
                                                        }},
                                           PlacementRow{"hidden_then_placed_before_the_parent_shows",
                                                        [](Column& c) {
                                                            // After an explicit hide() Qt leaves a child hidden
                                                            // when its parent is shown, so stacking has to undo
                                                            // the hide.
                                                            c.label->hide();
                                                            stack(c.box, c.label);
                                                            c.parent.show();
                                                        }},
                                           PlacementRow{"taken_out_and_placed_again_before_the_parent_shows",
                                                        [](Column& c) {
                                                            stack(c.box, c.label);
                                                            take_out(c.label);
                                                            stack(c.box, c.label, {5, 5, 5, 5});
                                                            c.parent.show();
                                                        }},
                                           PlacementRow{"placed_while_the_parent_shows",
                                                        [](Column& c) {
                                                            // Here the parent is already on screen when the
                                                            // label is stacked, so no later show() of the parent
                                                            // can bring the label up.
                                                            c.label->hide();
                                                            c.parent.show();
                                                            stack(c.box, c.label);
                                                        }}),
                         [](const ::testing::TestParamInfo<PlacementRow>& info) {
                             return std::string(info.param.rule);
                         });

}  // namespace
}  // namespace qn
