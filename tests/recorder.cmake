zor_test(font_test zor_font)
zor_test(host/capture/recorder_test zor_capture zor_none_host zor_font zor_fire GIF::GIF)
