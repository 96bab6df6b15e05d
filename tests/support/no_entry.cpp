// A loadable module without the plugin entry point.
extern "C" int kestrova_test_not_a_plugin() {
    return 1;
}
