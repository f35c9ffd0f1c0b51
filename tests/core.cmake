zor_test(platform_test zor_platform)
zor_test(fire_test zor_fire)
zor_test(run_test zor_app zor_run zor_display zor_fire zor_hosts)
