// The App operations the page may call, by name.
#pragma once

#include "app/app.h"
#include "bridge/core.h"
#include "bridge/method_table.h"

namespace tavrix::bridge {

// Every bound operation of App, filled once on first use.
const MethodTable<App>& appMethods();

// The Core the shells run: App's table and its start-up hook.
Core appCore(App& app);

}  // namespace tavrix::bridge
