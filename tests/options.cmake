# The command line: the options and the answers before a run.
zor_test(app/options_test zor_options zor_settings)
# Whole runs with the settings given as options.
zor_test(e2e/options_e2e_test GIF::GIF)
