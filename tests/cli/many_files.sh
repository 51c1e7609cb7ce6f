# The recipes of the README's "Many files" section, run as they stand there on a small media
# folder: every container decrypts to its source, and a file that fails shows in the exit status.
export HOME=$PWD
awk '/^## / { on = ($0 == "## Many files"); next }
     on && /^```/ { if (fence) { fence = 0; capture = 0 }
                    else { fence = 1; capture = ($0 == "```sh"); n += capture }; next }
     capture { print > ("recipe-" n ".sh") }' "$QMV_SOURCE_DIR/README.md"
ls recipe-*.sh

mkdir -p media/sub
head -c 300000 /dev/urandom >media/a.avi
head -c 1000 /dev/urandom >"media/sub/b c.mp3"
cp "$QMV_SOURCE_DIR/samples/tone.wav" media/tone.wav
echo "not media" >media/notes.txt
cp -r media originals

bash recipe-1.sh
stat -c '%a %s' .qmv-password
bash recipe-2.sh
find media -name '*.qmv' | sort
find media -name '*.qmv' -delete
bash recipe-3.sh
find media -name '*.qmv' | sort

# Right after the encrypt recipe, with the sources still in place, the containers bring them back
# into restored/, and only the media files are left there.
bash recipe-4.sh
(cd originals && find . -type f ! -name notes.txt | sort | while read -r file; do
    cmp "$file" "../restored/media/$file" && echo "$file: restored as before"
    cmp "$file" "../media/$file" && echo "$file: left alone"
done)
(cd restored && find . -type f | sort)

# One file that cannot be written: its container's path is a folder.
find media -name '*.qmv' -delete
mkdir media/a.qmv
bash recipe-2.sh
grep -c 'ERROR: failed to encrypt file "media/a.avi"' encrypt.log
bash recipe-3.sh
grep -c 'ERROR: failed to encrypt file "media/a.avi"' encrypt.log
