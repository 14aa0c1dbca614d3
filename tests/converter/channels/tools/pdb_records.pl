#!/usr/bin/perl
# What Perl's Palm::PDB reads from a database file, one fact a line:
#   name <text>, type <4 chars>, creator <4 chars>, appinfo <hex>|none,
#   records <n>, then "record <i> <hex of the data>" for each record.
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my $file = shift or die "usage: pdb_records.pl FILE\n";
my $pdb = Palm::PDB->new;
$pdb->Load($file);
printf "name %s\n", $pdb->{name};
printf "type %s\ncreator %s\n", $pdb->{type}, $pdb->{creator};
if (defined $pdb->{appinfo} && length $pdb->{appinfo}) {
  printf "appinfo %s\n", unpack("H*", $pdb->{appinfo});
} else {
  print "appinfo none\n";
}
my @records = @{$pdb->{records} || []};
printf "records %d\n", scalar @records;
my $i = 0;
printf "record %d %s\n", $i++, unpack("H*", $_->{data}) for @records;
