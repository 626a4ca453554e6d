# The order of the modules in src/: a module may use only modules that come before it.
# Read by the build (velnor_module.cmake) and by the include check (check_module_order.cmake).
set(VELNOR_MODULE_ORDER
    base platform ui model render editor store math cloud library board_screen app)
