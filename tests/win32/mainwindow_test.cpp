#include "mainwindow.h"

#include <gtest/gtest.h>

TEST(MainWindow, builds)
{
    TForm1 window;
    EXPECT_EQ(Form1, &window);
}
