# What the with-*.sh scripts share; sourced, not run.

# As root: makes the plain user a compositor that refuses root runs as (once, as tests may start at the same
# time) and sets `test_user` to it. As anyone else `test_user` stays empty: the caller runs everything itself.
qn_test_user() {
    test_user=""
    [ "$(id -u)" -eq 0 ] || return 0
    test_user=quarnello-test
    (
        flock 9
        id -u "$test_user" >/dev/null 2>&1 || useradd -M -r -d /nonexistent -s /usr/sbin/nologin "$test_user"
    ) 9>/tmp/quarnello-test-user.lock
}

# qn_bus_config FILE SOCKET [SERVICE_DIRS]: a private bus that lets every user in, the test's and the
# compositor's alike, and lets the tests watch its traffic.
qn_bus_config() {
    cat >"$1" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$2</listen>
  ${3:-}
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    chmod 644 "$1"
}
