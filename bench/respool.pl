#!/usr/bin/perl
# RESPOOL as a perl one-liner does it, for comparison: in every line that begins with &B or &b,
# each binary literal becomes a hexadecimal one, grouped in fours from the right. Reads standard
# input, writes standard output.
use strict;
use warnings;
binmode STDIN;
binmode STDOUT;
my %hex = map { (sprintf('%04b', $_) => sprintf('%X', $_)) } 0 .. 15;
while (my $line = <STDIN>) {
  $line =~ s{&[Bb]([01]*)}{
    my $digits = ('0' x ((4 - length($1) % 4) % 4)) . $1;
    $digits =~ s/(....)/$hex{$1}/g;
    "&h$digits"
  }ge if $line =~ /^&[Bb]/;
  print $line;
}
