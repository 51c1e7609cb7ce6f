# Without a controlling terminal, asking for the password fails at once with one line.
printf 'media bytes' >clip.avi
qmvcrypt clip.avi /ASKPASSWORD
echo "exit $?"
qmvcrypt clip.avi /DECRYPT /PASSWORDFILE missing /ASKPASSWORD
echo "exit $?"
qmvinfo --ask-password clip.avi 2>&1
echo "exit $?"
ls
