# Sourced by test.sh: a private PulseAudio server whose only output is a
# null sink, so the player tests hear real playback on a machine without
# sound hardware. start_sound_server exports PULSE_SERVER for the programs
# started afterwards; stop_sound_server ends the server again.

SOUND_SERVER_DIR=""

start_sound_server() {
    SOUND_SERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/velmora-sound.XXXXXX")
    chmod 700 "$SOUND_SERVER_DIR"
    # -n: none of the machine's default modules (no hardware, no X11, no
    # D-Bus); just the socket and the null sink. As root it still runs as a
    # per-user server (--system=false).
    XDG_RUNTIME_DIR="$SOUND_SERVER_DIR" HOME="$SOUND_SERVER_DIR" \
        pulseaudio -D -n --system=false --exit-idle-time=-1 --use-pid-file=no \
        --log-target=file:"$SOUND_SERVER_DIR/server.log" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$SOUND_SERVER_DIR/native" \
        --load="module-null-sink sink_name=velmora_null"
    export PULSE_SERVER="unix:$SOUND_SERVER_DIR/native"
    tries=0
    until pactl info >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ "$tries" -gt 50 ]; then
            echo "The sound server did not start:" >&2
            cat "$SOUND_SERVER_DIR/server.log" >&2 || true
            return 1
        fi
        sleep 0.1
    done
    pactl set-default-sink velmora_null
    echo "Sound server with a null sink at $PULSE_SERVER"
}

stop_sound_server() {
    if [ -n "${PULSE_SERVER:-}" ] && [ -n "$SOUND_SERVER_DIR" ]; then
        pactl exit >/dev/null 2>&1 || true
        unset PULSE_SERVER
        rm -rf "$SOUND_SERVER_DIR"
        SOUND_SERVER_DIR=""
    fi
}
