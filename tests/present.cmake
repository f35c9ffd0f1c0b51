# The frame value and the taker every output shares.
zor_test(host/frame/frame_test zor_frame)
# The presenter: the cadence, capture feed and speed title every host uses.
zor_test(host/present/presenter_test zor_present)
# The Windows key events (the Win32 window's and the console's) as PC keys.
zor_test(host/window_common/win32_keys_test zor_window_common)
# Choosing the host from the settings.
zor_test(host/open_host_test zor_hosts)
# The settings checked into typed values.
zor_test(host/settings_test zor_settings zor_platform)
